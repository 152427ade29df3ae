#pragma once
// Reads the forms of the script classes from the class index (docs/classes.md,
// written by kite-class-index from the registrations and kept current by the
// class_index_current test), and makes Lua expressions of the argument kinds it
// names: plain values, and the same kinds with every number in them replaced.

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kite_test {

struct IndexForm {
    std::string type;                // the class, "kt.Sprite"
    std::string method;              // "setPosition"
    bool onClass = false;            // called on the class table (kt.Sprite:create(...))
    std::vector<std::string> names;  // as the index names the arguments
    std::vector<std::string> args;   // their kinds ("..." for more of the kind before)
    std::vector<std::string> results;
    std::string text;                // the form as written
};

inline std::vector<std::string> splitIndexList(const std::string& text)
{
    std::vector<std::string> out;
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, ',')) {
        const size_t first = item.find_first_not_of(' ');
        if (first != std::string::npos) {
            out.push_back(item.substr(first));
        }
    }
    return out;
}

// The forms of a method line's code spans, in order; spans that are not a
// call of the method (the remarks' argument names) are left out.
inline std::vector<IndexForm> readIndexLine(const std::string& type, const std::string& line)
{
    std::vector<IndexForm> forms;
    for (size_t open = line.find('`'); open != std::string::npos;) {
        const size_t close = line.find('`', open + 1);
        if (close == std::string::npos) {
            break;
        }
        IndexForm form;
        form.type = type;
        form.text = line.substr(open + 1, close - open - 1);
        open = line.find('`', close + 1);
        std::string body = form.text;
        if (body.rfind(type + ":", 0) == 0) {
            form.onClass = true;
            body = body.substr(type.size() + 1);
        }
        const size_t paren = body.find('(');
        const size_t end = body.find(')');
        if (paren == std::string::npos || end == std::string::npos || end < paren ||
            body.find_first_of(" :.", 0) < paren) {
            continue;
        }
        form.method = body.substr(0, paren);
        // "name: kind", or "..." for further arguments of the kind before.
        for (const std::string& arg : splitIndexList(body.substr(paren + 1, end - paren - 1))) {
            const size_t colon = arg.find(": ");
            form.names.push_back(colon == std::string::npos ? std::string() : arg.substr(0, colon));
            form.args.push_back(colon == std::string::npos ? arg : arg.substr(colon + 2));
        }
        const size_t arrow = body.find(" -> ");
        if (arrow != std::string::npos) {
            std::string results = body.substr(arrow + 4);
            const size_t orNil = results.rfind(" or nil");
            if (orNil != std::string::npos && orNil + 7 == results.size()) {
                results.resize(orNil);
            }
            form.results = splitIndexList(results);
        }
        forms.push_back(form);
    }
    return forms;
}

// Every form of every class, in the index's order (classes by module table and
// registration, methods by name).
inline std::vector<IndexForm> readIndexForms(const std::string& path)
{
    std::vector<IndexForm> forms;
    std::ifstream in(path);
    std::string type;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("## ", 0) == 0) {
            type.clear();
            continue;
        }
        if (line.rfind("### ", 0) == 0) {
            type = line.substr(4);
            // Class headings name a class of a module table; the other
            // headings are titles of number tables.
            if (type.find(' ') != std::string::npos || type.find('.') == std::string::npos) {
                type.clear();
            }
            continue;
        }
        if (line.rfind("- `", 0) != 0 || type.empty()) {
            continue;
        }
        for (IndexForm& form : readIndexLine(type, line)) {
            forms.push_back(std::move(form));
        }
    }
    return forms;
}

// "Type.method" -> its documented forms.
inline std::map<std::string, std::vector<IndexForm>> readIndex(const std::string& path)
{
    std::map<std::string, std::vector<IndexForm>> index;
    for (IndexForm& form : readIndexForms(path)) {
        const std::string key = form.type + "." + form.method;
        index[key].push_back(std::move(form));
    }
    return index;
}

// A Lua expression of the kind, each number in it given by `n` (a Lua
// expression); empty for a kind without one. Objects are made by the script's
// own make('type').
inline std::string indexValueOf(const std::string& kind, const std::string& n = "")
{
    auto num = [&n](const char* plain) { return n.empty() ? std::string(plain) : n; };
    if (kind == "number") {
        return num("1.5");
    }
    if (kind == "integer") {
        return num("2");
    }
    if (kind == "Vec2") {
        return "{x = " + num("1") + ", y = " + num("2") + "}";
    }
    if (kind == "Vec3") {
        return "{x = " + num("1") + ", y = " + num("2") + ", z = " + num("3") + "}";
    }
    if (kind == "Vec4") {
        return "{x = " + num("1") + ", y = " + num("2") + ", z = " + num("3") + ", w = " + num("4") + "}";
    }
    if (kind == "Size") {
        return "{width = " + num("40") + ", height = " + num("30") + "}";
    }
    if (kind == "Rect") {
        return "{x = " + num("0") + ", y = " + num("0") + ", width = " + num("4") + ", height = " + num("4") + "}";
    }
    if (kind == "Color3B") {
        return "{r = " + num("10") + ", g = " + num("20") + ", b = " + num("30") + "}";
    }
    if (kind == "Color4B") {
        return "{r = " + num("10") + ", g = " + num("20") + ", b = " + num("30") + ", a = " + num("255") + "}";
    }
    if (kind == "Color4F") {
        return "{r = " + num("0.1") + ", g = " + num("0.2") + ", b = " + num("0.3") + ", a = " + num("1") + "}";
    }
    if (kind == "Margin") {
        return "{left = " + num("1") + ", top = " + num("2") + ", right = " + num("3") + ", bottom = " + num("4") +
               "}";
    }
    if (kind == "BlendFunc") {
        return "{src = " + num("1") + ", dst = " + num("771") + "}";
    }
    if (kind == "AffineTransform") {
        return "{a = " + num("1") + ", b = " + num("0") + ", c = " + num("0") + ", d = " + num("1") + ", tx = " +
               num("0") + ", ty = " + num("0") + "}";
    }
    if (kind == "Mat4") {
        std::string m = "{";
        for (int i = 0; i < 16; ++i) {
            m += (i == 0 ? "" : ", ") + (n.empty() ? std::string(i % 5 == 0 ? "1" : "0") : n);
        }
        return m + "}";
    }
    if (kind == "FontDefinition") {
        return "{fontName = 'a', fontSize = " + num("12") + "}";
    }
    if (kind == "TTFConfig") {
        return "{fontFilePath = 'a.ttf', fontSize = " + num("12") + "}";
    }
    static const std::map<std::string, std::string> others = {
        {"string", "'a.png'"},
        {"boolean", "true"},
        {"truth", "true"},
        {"function", "function() end"},
        {"any", "0"},
        {"nil", "nil"},
        {"table", "{}"},
        {"KTArray", "KTArray:create()"},
    };
    if (kind.size() > 2 && kind.compare(kind.size() - 2, 2, "[]") == 0) {
        const std::string element = indexValueOf(kind.substr(0, kind.size() - 2), n);
        return element.empty() ? std::string() : "{" + element + ", " + element + "}";
    }
    if (const auto it = others.find(kind); it != others.end()) {
        return it->second;
    }
    return kind.find('.') != std::string::npos ? "make('" + kind + "')" : std::string();
}

// Whether a value of the kind holds a number.
inline bool indexKindHasNumber(const std::string& kind)
{
    return !indexValueOf(kind).empty() && indexValueOf(kind, "N") != indexValueOf(kind);
}

} // namespace kite_test

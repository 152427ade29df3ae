/*
 * Reads the .h and .cpp files below the root's "kite" folder as plain text and recovers argument
 * names and types for functions registered through LuaBind. The constructor blanks comments and
 * collects aliases in each file, then indexes class blocks, then stores the registrations, and
 * lookups use all three results. A lookup starts in find(), which picks entries by script type and
 * method name and has formArguments() match each bound form against a lambda, a class with its
 * bases, or a free function. Positions in the blanked text tie these tables together, so files_
 * and classes_ must stay as the constructor left them. Matching rests on regular expressions and
 * bracket counts, and a lookup that fails returns false with its reason in `why`.
 */
#include "source_names.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

namespace classindex {

namespace {

// The cast matters where char is signed: a byte above 127 would reach isalnum as a negative value,
// which is undefined. The other character tests here cast for the same reason.
bool isWord(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// In an all-blank string the first loop takes b up to e, the second then has nothing to do, and
// the result is empty.
std::string trim(const std::string& s)
{
    size_t b = 0;
    size_t e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])) != 0) {
        ++b;
    }
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])) != 0) {
        --e;
    }
    return s.substr(b, e - b);
}

// The end (one past) of the string or character literal opening at i.
size_t literalEnd(const std::string& t, size_t i)
{
    // The opening quote decides which character closes the literal, so an apostrophe inside "it's"
    // does not end it.
    const char quote = t[i];
    size_t j = i + 1;
    while (j < t.size() && t[j] != quote) {
        // A backslash takes the next character with it, so the inner quote of "a\"b" is stepped
        // over. This can carry j past the end of the text, which the min() below corrects; an
        // unclosed literal ends at t.size().
        j += t[j] == '\\' ? 2 : 1;
    }
    return std::min(j + 1, t.size());
}

// A raw string literal R"delim( ... )delim" opening at i (the R): its end, or
// npos when there is none there.
size_t rawEnd(const std::string& t, size_t i)
{
    // The R has to start a word. In an identifier that merely ends in R, the quote after it opens
    // an ordinary string.
    if (t.compare(i, 2, "R\"") != 0 || (i > 0 && isWord(t[i - 1]))) {
        return std::string::npos;
    }
    const size_t open = t.find('(', i + 2);
    if (open == std::string::npos) {
        return std::string::npos;
    }
    // The delimiter is whatever stands between the quote and the parenthesis. For R"re(x)re" at i
    // = 0, open is 4, the delimiter is the 2 characters "re", and the text searched for is )re". A
    // literal without that ending runs to the end of the text.
    const std::string close = ")" + t.substr(i + 2, open - i - 2) + "\"";
    const size_t at = t.find(close, open);
    return at == std::string::npos ? t.size() : at + close.size();
}

// A character literal, told from a digit separator (1'000).
bool charLiteralAt(const std::string& t, size_t i)
{
    // The quote is a separator only when both neighbours are hex digits: 1'000 has 1 and 0 around
    // it and is refused, while in ('a') the character before the quote is a parenthesis, so a
    // literal opens there.
    return t[i] == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(t[i - 1])) != 0 &&
                             i + 1 < t.size() && std::isxdigit(static_cast<unsigned char>(t[i + 1])) != 0);
}

// Can return t.size(). Reading a const string at that index yields a null character, so a caller
// may compare t[i] with a bracket without a bounds check.
size_t skipSpace(const std::string& t, size_t i)
{
    while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i])) != 0) {
        ++i;
    }
    return i;
}

// The text with comments and preprocessor lines blanked (newlines kept), so
// that the readers below see only code and literals.
std::string blankComments(const std::string& t)
{
    // Characters are only ever overwritten in this copy, never removed, so an offset in the result
    // is also the offset in the file as read.
    std::string out = t;
    bool lineStart = true;
    // The loop header has no increment because each branch moves i by its own amount.
    for (size_t i = 0; i < out.size();) {
        const char c = out[i];
        if (c == '\n') {
            lineStart = true;
            ++i;
            continue;
        }
        // lineStart stays true over leading blanks, so an indented # still counts as a directive.
        if (lineStart && c == '#') {  // a directive, with its continuations
            // A macro's body stays: registrations are written in some.
            const size_t word = skipSpace(out, i + 1);
            if (out.compare(word, 6, "define") == 0) {
                // Only the backslashes of the continuations are blanked. The inner ++j steps onto
                // the newline and the loop's own ++j past it, so the scan carries on into the
                // continued line until a newline without a backslash.
                for (size_t j = i; j < out.size() && out[j] != '\n'; ++j) {
                    if (out[j] == '\\' && j + 1 < out.size() && out[j + 1] == '\n') {
                        out[j] = ' ';
                        ++j;
                    }
                }
                // Replacing the # is what lets the loop advance: the next pass sees a space here,
                // moves on, and reads the rest of the define as code, with its comments and
                // literals treated as usual.
                out[i] = ' ';
                continue;
            }
            while (i < out.size() && out[i] != '\n') {
                // The newline of a continuation is kept, and i += 2 carries the blanking over to
                // the next line of the same directive.
                if (out[i] == '\\' && i + 1 < out.size() && out[i + 1] == '\n') {
                    out[i] = ' ';
                    i += 2;
                    continue;
                }
                out[i++] = ' ';
            }
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c)) == 0) {
            lineStart = false;
        }
        if (c == '/' && i + 1 < out.size() && out[i + 1] == '/') {
            while (i < out.size() && out[i] != '\n') {
                out[i++] = ' ';
            }
        } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '*') {
            // A block comment that is never closed blanks everything up to the end of the text.
            const size_t end = out.find("*/", i + 2);
            const size_t stop = end == std::string::npos ? out.size() : end + 2;
            for (; i < stop; ++i) {
                if (out[i] != '\n') {
                    out[i] = ' ';
                }
            }
        } else if (const size_t raw = rawEnd(out, i); raw != std::string::npos) {
            // Literals are jumped over whole, so the slashes in "a//b" start no comment. The raw
            // form is tested before the quote because its content may hold bare quotes and
            // backslashes that literalEnd() would misread.
            i = raw;
        } else if (c == '"' || (c == '\'' && charLiteralAt(out, i))) {
            i = literalEnd(out, i);
        } else {
            ++i;
        }
    }
    return out;
}

// The index of the bracket closing the one at i ((, [, { or <), nested
// brackets of every kind and literals skipped; npos when it is not closed.
// Angle brackets count only when the opening one is one.
size_t closing(const std::string& t, size_t i)
{
    const bool angles = t[i] == '<';
    int depth = 0;
    for (size_t j = i; j < t.size(); ++j) {
        const char c = t[j];
        if (c == '"' || (c == '\'' && charLiteralAt(t, j))) {
            // literalEnd() gives the index one past the literal and the loop adds one itself,
            // hence the - 1. The other for loops that skip literals do the same.
            j = literalEnd(t, j) - 1;
        } else if (c == '(' || c == '[' || c == '{' || (angles && c == '<')) {
            // One counter serves all bracket kinds. For "(a[1])" it goes 1, 2, 1, 0 and the
            // function returns 5, the index of the last parenthesis.
            ++depth;
        } else if (c == ')' || c == ']' || c == '}' || (angles && c == '>')) {
            if (angles && c == '>' && j > 0 && t[j - 1] == '-') {
                continue;  // "->"
            }
            if (--depth == 0) {
                return j;
            }
        }
    }
    return std::string::npos;
}

// The pieces of a list split at its top-level commas.
std::vector<std::string> splitTop(const std::string& list)
{
    std::vector<std::string> out;
    int depth = 0;
    size_t start = 0;
    for (size_t j = 0; j < list.size(); ++j) {
        const char c = list[j];
        if (c == '"' || (c == '\'' && charLiteralAt(list, j))) {
            j = literalEnd(list, j) - 1;
        } else if (c == '(' || c == '[' || c == '{' || c == '<') {
            // Unlike in closing(), angle brackets count here without condition, so "map<int, int>
            // a, b" splits into "map<int, int> a" and " b". The pieces are not trimmed.
            ++depth;
        } else if (c == ')' || c == ']' || c == '}' || (c == '>' && (j == 0 || list[j - 1] != '-'))) {
            --depth;
        } else if (c == ',' && depth == 0) {
            out.push_back(list.substr(start, j - start));
            start = j + 1;
        }
    }
    // The last piece is added even when empty, so an empty list gives one empty piece; callers
    // have to test for that themselves.
    out.push_back(list.substr(start));
    return out;
}

// These words can end a type that has no parameter name after it. Without this test "unsigned int"
// would be read as a parameter named int of type unsigned.
bool builtinWord(const std::string& word)
{
    static const char* const words[] = {"int",   "float",    "double", "char",   "bool",  "long",  "short",
                                        "unsigned", "signed", "void",  "const",  "auto",  "struct", "class",
                                        "volatile", "typename"};
    return std::any_of(std::begin(words), std::end(words), [&](const char* w) { return word == w; });
}

// A parameter list's (type, name) pairs; a parameter without a name has an
// empty one. "" and "void" are no parameters.
std::vector<std::pair<std::string, std::string>> parseParams(const std::string& list)
{
    std::vector<std::pair<std::string, std::string>> out;
    const std::string whole = trim(list);
    if (whole.empty() || whole == "void") {
        return out;
    }
    for (std::string param : splitTop(whole)) {
        // A default value: the first top-level "=".
        int depth = 0;
        // Depth keeps an "=" inside brackets from counting as the start of a default value. "int n
        // = 5" is cut to "int n " and trimmed afterwards.
        for (size_t j = 0; j < param.size(); ++j) {
            const char c = param[j];
            if (c == '(' || c == '[' || c == '{' || c == '<') {
                ++depth;
            } else if (c == ')' || c == ']' || c == '}' || c == '>') {
                --depth;
            } else if (c == '=' && depth == 0) {
                param = param.substr(0, j);
                break;
            }
        }
        param = trim(param);
        size_t e = param.size();
        // In "char buf[16]" this moves e from 12 back to 8, the index of the bracket, so the word
        // found next is "buf" and the type is "char". The loop repeats for further dimensions, and
        // the brackets do not become part of the type.
        while (e > 0 && param[e - 1] == ']') {  // an array declarator
            e = param.rfind('[', e - 1);
            // A ']' without its '[' sets e to 0, which ends the loop and leaves no word, so the
            // parameter counts as unnamed.
            e = e == std::string::npos ? 0 : e;
            while (e > 0 && std::isspace(static_cast<unsigned char>(param[e - 1])) != 0) {
                --e;
            }
        }
        size_t b = e;
        while (b > 0 && isWord(param[b - 1])) {
            --b;
        }
        const std::string word = param.substr(b, e - b);
        const std::string type = trim(param.substr(0, b));
        // The last word is a name only when something that can be a type stands before it. "const
        // Widget& w" gives ("const Widget&", "w"). "Widget" has nothing before it, "const Widget"
        // has only const, and "ui::Widget" leaves "ui::", which ends in a colon, so all three are
        // unnamed.
        const bool named = !word.empty() && std::isdigit(static_cast<unsigned char>(word[0])) == 0 &&
                           !builtinWord(word) && !type.empty() && type != "const" && type != "struct" &&
                           type != "class" && type.back() != ':' &&
                           (isWord(type.back()) || type.back() == '>' || type.back() == '*' || type.back() == '&');
        if (named) {
            out.emplace_back(type, word);
        } else {
            // An unnamed parameter keeps its whole text as the type and still takes a place in the
            // list, because callers compare the size of the list with an arity.
            out.emplace_back(param, "");
        }
    }
    return out;
}

// The last component of a qualified name, template arguments removed.
std::string lastComponent(std::string name)
{
    // The arguments have to go before the search for "::", since they may contain one:
    // "ui::List<a::B>" gives "List", not "B>".
    if (const size_t lt = name.find('<'); lt != std::string::npos) {
        name = name.substr(0, lt);
    }
    name = trim(name);
    const size_t colons = name.rfind("::");
    return colons == std::string::npos ? name : name.substr(colons + 2);
}

// What precedes the last component ("ui::Widget" for "ui::Widget::Kind").
std::string qualifierOf(std::string name)
{
    if (const size_t lt = name.find('<'); lt != std::string::npos) {
        name = name.substr(0, lt);
    }
    name = trim(name);
    const size_t colons = name.rfind("::");
    // An unqualified name gives an empty string, which endsWithScope() accepts for any scope.
    return colons == std::string::npos ? std::string() : name.substr(0, colons);
}

// Tells whether a class declared in `scope` can be meant by a name written with `qualifier`.
// Source code may leave out outer namespaces, so the qualifier only has to be the tail of the
// scope: "ui" fits "app::ui".
bool endsWithScope(const std::string& scope, const std::string& qualifier)
{
    if (qualifier.empty()) {
        return true;
    }
    if (scope.size() < qualifier.size() || scope.compare(scope.size() - qualifier.size(), qualifier.size(),
                                                          qualifier) != 0) {
        return false;
    }
    return scope.size() == qualifier.size() || scope.compare(scope.size() - qualifier.size() - 2, 2, "::") == 0;
}

// Used for the message about a nameless argument. A parameter without a name is shown by its type,
// so the reader can see which one it is.
std::string joinNames(const std::vector<std::pair<std::string, std::string>>& params)
{
    std::string out;
    for (const auto& [type, name] : params) {
        out += (out.empty() ? "" : ", ") + (name.empty() ? type : name);
    }
    return out;
}

} // namespace

SourceNames::SourceNames(const std::string& root)
{
    namespace fs = std::filesystem;
    std::vector<std::string> paths;
    std::error_code ec;
    // With ec given, a folder that is missing or cannot be read ends the loop instead of throwing
    // from the constructor or increment() of the iterator; the paths gathered so far are kept.
    for (fs::recursive_directory_iterator it(fs::path(root) / "kite", ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (it->is_regular_file() && (p.extension() == ".h" || p.extension() == ".cpp")) {
            paths.push_back(p.string());
        }
    }
    std::sort(paths.begin(), paths.end());  // the same reading whatever the directory order
    for (const std::string& path : paths) {
        // Binary mode prevents newline translation. A file that cannot be opened gives an empty
        // text and still takes its place in files_.
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        File file;
        file.path = path;
        file.text = blankComments(text.str());
        // `using A = B;`, and `using ns::B;` (B for ns::B).
        static const std::regex alias(R"(\busing\s+(?:(\w+)\s*=\s*([^;]+)|((?:\w+::)+)(\w+)\s*);)");
        // Groups 1 and 2 belong to the `A = B` form, groups 3 and 4 to the `ns::B` form. Group 3
        // keeps its trailing "::", so for `using ui::Widget;` joining 3 and 4 gives the alias
        // Widget for "ui::Widget".
        for (auto it = std::sregex_iterator(file.text.begin(), file.text.end(), alias); it != std::sregex_iterator();
             ++it) {
            // The position is kept so that resolveAlias() can leave out aliases written after the
            // place where a name is used.
            const size_t at = static_cast<size_t>(it->position(0));
            if ((*it)[1].matched) {
                file.aliases.push_back({at, (*it)[1].str(), trim((*it)[2].str())});
            } else {
                file.aliases.push_back({at, (*it)[4].str(), (*it)[3].str() + (*it)[4].str()});
            }
        }
        // The index in files_ identifies the file in classes and entries from here on. Every file
        // is added before the passes below start, because they hold references into files_ while
        // they work.
        files_.push_back(std::move(file));
    }
    for (size_t f = 0; f < files_.size(); ++f) {
        indexClasses(f);
    }
    for (size_t f = 0; f < files_.size(); ++f) {
        readRegistrations(f);
    }
}

// Classes (with their bases, bodies and enumerations) by the blocks that
// open them.
void SourceNames::indexClasses(size_t f)
{
    const std::string& t = files_[f].text;
    // One open brace. cls is meaningful only when kind is 2, and it is an index rather than a
    // pointer because classes_ can grow, and so move its elements, while the class is still open.
    struct Scope {
        int kind = 0;  // 0 other, 1 namespace, 2 class
        std::string name;
        size_t cls = 0;
    };
    std::vector<Scope> stack;
    // Start of the text after the last '{', '}', ';' or access label. What lies between it and the
    // next '{' is the header that tells what kind of block opens.
    size_t headerStart = 0;
    // The closing $ ties the match to the brace: "struct Foo make()" is not a class head, since
    // "make()" stands between the name and the end. "class X final : public Y" gives X in group 2
    // and "public Y" in group 3. The (?!:) keeps "::" from being taken for the start of a base
    // list.
    static const std::regex classHead(
        R"((?:^|[\s>;])(class|struct)\s+(?:\[\[[^\]]*\]\]\s*)?(\w+)(?:\s+final)?\s*(?::(?!:)([^{]*))?$)");
    static const std::regex enumHead(R"((?:^|\s)enum\s+(?:class\s+|struct\s+)?(\w+)\s*(?::[^{]*)?$)");
    static const std::regex nsHead(R"((?:^|\s)namespace\s*([\w:]*)\s*$)");
    // Joins the open namespaces and classes, outermost first, into a form such as "ui::Widget".
    // Unnamed namespaces and other blocks add nothing.
    auto scopeName = [&] {
        std::string s;
        for (const Scope& sc : stack) {
            if (sc.kind != 0 && !sc.name.empty()) {
                s += (s.empty() ? "" : "::") + sc.name;
            }
        }
        return s;
    };
    for (size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        // Literals are skipped here too, since a brace inside one would push or pop a scope that
        // does not exist.
        if (const size_t raw = rawEnd(t, i); raw != std::string::npos) {
            i = raw - 1;
            continue;
        }
        if (c == '"' || (c == '\'' && charLiteralAt(t, i))) {
            i = literalEnd(t, i) - 1;
            continue;
        }
        if (c == '{') {
            const std::string header = trim(t.substr(headerStart, i - headerStart));
            std::smatch m;
            Scope scope;
            // This must be tried before the class pattern, because "enum class Kind" matches that
            // one as well and would be indexed as a class named Kind.
            if (std::regex_search(header, m, enumHead)) {
                // Only an enumeration directly inside a class body is recorded. Its own block is
                // then pushed with kind 0 like any other.
                if (!stack.empty() && stack.back().kind == 2) {
                    classes_[stack.back().cls].enums.push_back(m[1].str());
                }
            } else if (std::regex_search(header, m, classHead)) {
                ClassInfo info;
                info.name = m[2].str();
                // Taken before the class itself is pushed, so the scope holds only what encloses
                // the class and not its own name.
                info.scope = scopeName();
                info.file = f;
                info.begin = i + 1;
                // Each base is reduced to its bare name: "public ui::List<int>" becomes
                // "ui::List". A class without bases yields a single empty piece, which is dropped
                // below.
                for (std::string base : splitTop(m[3].str())) {
                    base = std::regex_replace(base, std::regex(R"(\b(public|protected|private|virtual)\b)"), "");
                    if (const size_t lt = base.find('<'); lt != std::string::npos) {
                        base = base.substr(0, lt);
                    }
                    base = trim(base);
                    if (!base.empty()) {
                        info.bases.push_back(base);
                    }
                }
                scope.kind = 2;
                scope.name = info.name;
                scope.cls = classes_.size();
                classes_.push_back(std::move(info));
            } else if (std::regex_search(header, m, nsHead)) {
                scope.kind = 1;
                scope.name = m[1].str();
            }
            // Blocks of kind 0, such as function bodies, are pushed as well, so that a '}' pops
            // the block it closes and not an enclosing class.
            stack.push_back(scope);
            headerStart = i + 1;
        } else if (c == '}') {
            if (!stack.empty()) {
                if (stack.back().kind == 2) {
                    // The body is the range from begin up to this index, braces excluded. The end
                    // is set only here, and findClasses() passes over a class whose end is 0.
                    classes_[stack.back().cls].end = i;
                }
                stack.pop_back();
            }
            headerStart = i + 1;
        } else if (c == ';') {
            headerStart = i + 1;
        } else if (c == ':' && i > 0 && t[i - 1] != ':' && i + 1 < t.size() && t[i + 1] != ':') {
            // An access label ("public:") ends a header; a base list does not
            // (its colon follows the class name, caught by the pattern).
            const std::string before = trim(t.substr(headerStart, i - headerStart));
            if (before == "public" || before == "protected" || before == "private") {
                headerStart = i + 1;
            }
        }
    }
}

// Replaces a name by its alias target repeatedly, using aliases of file f that start before `at`.
// The whole name has to equal the alias, and a name without one comes back trimmed. The limit of
// eight steps also ends a cycle such as A = B with B = A.
std::string SourceNames::resolveAlias(size_t f, size_t at, const std::string& name) const
{
    std::string current = trim(name);
    for (int step = 0; step < 8; ++step) {
        const Alias* found = nullptr;
        // There is no break on a match: aliases are stored in text order, so the last one found is
        // the nearest before `at` and wins over earlier ones of the same name.
        for (const Alias& a : files_[f].aliases) {
            if (a.at < at && a.name == current) {
                found = &a;
            }
        }
        if (found == nullptr) {
            break;
        }
        current = found->target;
    }
    return current;
}

// Every `X::method<`, `X::methodLogged<` or `X::function<` whose X is (an
// alias of) a LuaBind, inside an entry {"name", ...}.
void SourceNames::readRegistrations(size_t f)
{
    const std::string& t = files_[f].text;
    if (t.find("LuaBind<") == std::string::npos) {
        return;
    }
    // Group 1 is either a word, which may be an alias, or the '>' that closes a LuaBind<...>
    // written in place. The two cases are told apart below.
    static const std::regex binder(R"((\w+|>)\s*::\s*(?:template\s+)?(method|methodLogged|function)\s*<)");
    static const std::regex bind(R"(^LuaBind\s*<\s*([\w:]+)\s*,\s*([^,>]+))");
    static const std::regex literal(R"re(^"([^"]+)"$)re");
    static const std::regex variable(R"(\bLuaBinding\s+(\w+)\s*=\s*$)");
    for (auto it = std::sregex_iterator(t.begin(), t.end(), binder); it != std::sregex_iterator(); ++it) {
        const size_t at = static_cast<size_t>(it->position(0));
        std::string bindText;
        size_t entryEnd = at;  // where the entry's binder begins
        if ((*it)[1].str() == ">") {  // LuaBind<...>::method<
            // The nearest "LuaBind" before the '>' is taken as the start of the binder, and the
            // substring below includes the '>' itself. entryEnd moves back to it, because the
            // entry's name stands before the whole binder.
            const size_t lb = t.rfind("LuaBind", at);
            if (lb == std::string::npos) {
                continue;
            }
            bindText = t.substr(lb, at + 1 - lb);
            entryEnd = lb;
        } else {
            bindText = resolveAlias(f, at, (*it)[1].str());
        }
        // The script type, or "*" when the registration is written for
        // several (a template or macro parameter names it, or the binder
        // itself is a template parameter).
        std::smatch m;
        std::smatch lm;
        std::string scriptType = "*";
        std::string bound;
        if (std::regex_search(bindText, m, bind)) {
            const std::string typeText = trim(m[2].str());
            // A quoted second argument names one script type, and its quotes are removed. Other
            // text, such as a template parameter, leaves "*", under which find() looks for every
            // type.
            scriptType = std::regex_search(typeText, lm, literal) ? lm[1].str() : "*";
            bound = resolveAlias(f, at, m[1].str());
        } else if ((*it)[1].str() == "std" || (*it)[1].str() == ">") {
            // The binder pattern also matches std::function<, which registers nothing, and a '>'
            // whose text does not read as LuaBind<A, B>. Any other word goes on with `bound`
            // empty, as it may be a template parameter.
            continue;
        }
        std::string methodName;
        // The entry: {"name", binder; or a binding kept for several entries,
        // `LuaBinding name = binder`.
        const std::string before = t.substr(entryEnd > 200 ? entryEnd - 200 : 0, entryEnd > 200 ? 200 : entryEnd);
        // The pattern ends in $, so the declaration must stand directly before the binder, and
        // only the last 200 characters are searched. The variable's name then serves as the method
        // name in the key.
        if (std::regex_search(before, lm, variable)) {
            methodName = lm[1].str();
        } else {
            // Walks backwards from the binder over a comma, a quoted name and an opening brace,
            // with blanks allowed between them. For `{"show", B::method<` this gives "show"; when
            // one of the parts is absent the match is not an entry and is skipped.
            size_t j = entryEnd;
            while (j > 0 && std::isspace(static_cast<unsigned char>(t[j - 1])) != 0) {
                --j;
            }
            if (j == 0 || t[j - 1] != ',') {
                continue;
            }
            --j;
            while (j > 0 && std::isspace(static_cast<unsigned char>(t[j - 1])) != 0) {
                --j;
            }
            if (j == 0 || t[j - 1] != '"') {
                continue;
            }
            // nameEnd is the index of the closing quote itself, so the search for the opening
            // quote starts one character earlier, and the name is the nameEnd - nameBegin - 1
            // characters in between.
            const size_t nameEnd = j - 1;
            const size_t nameBegin = t.rfind('"', nameEnd - 1);
            if (nameBegin == std::string::npos) {
                continue;
            }
            size_t k = nameBegin;
            while (k > 0 && std::isspace(static_cast<unsigned char>(t[k - 1])) != 0) {
                --k;
            }
            if (k == 0 || t[k - 1] != '{') {
                continue;
            }
            methodName = t.substr(nameBegin + 1, nameEnd - nameBegin - 1);
        }
        Entry entry;
        entry.file = f;
        entry.at = at;
        // True for method and methodLogged. formArguments() then allows for a leading receiver
        // parameter that the script's argument count does not include.
        entry.member = (*it)[2].str() != "function";
        entry.bound = bound;
        entry.generic = scriptType == "*";
        // The forms, up to the list's closing '>'.
        size_t i = static_cast<size_t>(it->position(0) + it->length(0));
        bool complete = false;
        // Each pass reads one form and has to stop at a ',' for another form or at the '>' that
        // ends the list. The order of forms matters, since find() pairs them with arities by
        // index.
        while (i < t.size()) {
            i = skipSpace(t, i);
            Form form;
            if (t[i] == '[') {
                form.lambda = true;
                const size_t captureEnd = closing(t, i);
                if (captureEnd == std::string::npos) {
                    break;
                }
                i = skipSpace(t, captureEnd + 1);
                // The parameter list of a lambda is optional, so `[] { ... }` leaves params empty.
                if (t[i] == '(') {
                    const size_t paramsEnd = closing(t, i);
                    if (paramsEnd == std::string::npos) {
                        break;
                    }
                    form.params = parseParams(t.substr(i + 1, paramsEnd - i - 1));
                    i = paramsEnd + 1;
                }
                // The search for the brace steps over whatever stands between parameters and body,
                // such as `mutable` or a return type. The body is then skipped as a whole, so
                // commas and '>' inside it do not split the forms.
                const size_t body = t.find('{', i);
                const size_t bodyEnd = body == std::string::npos ? body : closing(t, body);
                if (bodyEnd == std::string::npos) {
                    break;
                }
                i = bodyEnd + 1;
            } else {
                const size_t start = i;
                // Counts '<' and '(' so that the comma in `&W::get<int, 2>` stays inside the form.
                // Only at depth 0 does a ',' or '>' end it.
                int depth = 0;
                for (; i < t.size(); ++i) {
                    const char c = t[i];
                    if (c == '<' || c == '(') {
                        ++depth;
                    } else if ((c == '>' || c == ')') && depth > 0) {
                        --depth;
                    } else if (depth == 0 && (c == ',' || c == '>')) {
                        break;
                    }
                }
                std::string target = trim(t.substr(start, i - start));
                // The & is dropped so that "&Widget::show" and "Widget::show" leave the same
                // target for the lookups.
                if (!target.empty() && target[0] == '&') {
                    target = trim(target.substr(1));
                }
                form.target = target;
            }
            entry.forms.push_back(std::move(form));
            i = skipSpace(t, i);
            if (i < t.size() && t[i] == ',') {
                ++i;
                continue;
            }
            complete = i < t.size() && t[i] == '>';
            break;
        }
        // A break out of the loop above leaves `complete` false and the entry is dropped whole. A
        // partly read one would have the wrong number of forms, and find() compares that number
        // with the one registered.
        if (complete) {
            entries_.emplace(std::make_pair(scriptType, methodName), std::move(entry));
        }
    }
}

// The classes a name written in `context` may mean, the likeliest first
// (the one whose scope shares most with the context).
std::vector<const SourceNames::ClassInfo*> SourceNames::findClasses(const std::string& written,
                                                                    const std::string& context) const
{
    const std::string name = lastComponent(written);
    const std::string qualifier = qualifierOf(written);
    std::vector<std::pair<size_t, const ClassInfo*>> found;
    for (const ClassInfo& info : classes_) {
        if (info.name != name || info.end == 0 || !endsWithScope(info.scope, qualifier)) {
            continue;
        }
        // Counts equal leading characters, not whole scope names: "ui::list" and "ui::tree" share
        // 4. With an empty context every count is 0 and the stable sort keeps the order in which
        // the classes were indexed.
        size_t shared = 0;
        while (shared < info.scope.size() && shared < context.size() && info.scope[shared] == context[shared]) {
            ++shared;
        }
        // The pointer goes into classes_ and stays valid because no class is added after the
        // constructor has finished.
        found.emplace_back(shared, &info);
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<const ClassInfo*> out;
    for (const auto& [shared, info] : found) {
        out.push_back(info);
    }
    return out;
}

// Returns null when no class fits. When several do, the choice is the first one of findClasses(),
// so the context can change the result.
const SourceNames::ClassInfo* SourceNames::findClass(const std::string& written, const std::string& context) const
{
    const std::vector<const ClassInfo*> found = findClasses(written, context);
    return found.empty() ? nullptr : found.front();
}

// A declaration of `method` with `arity` parameters in the class or its
// bases, most derived first.
bool SourceNames::classMethod(const ClassInfo& info, const std::string& method, int arity, Params& params,
                              const ClassInfo*& owner, int depth) const
{
    // Ends the recursion when bases resolve to each other in a circle.
    if (depth > 16) {
        return false;
    }
    const std::string& t = files_[info.file].text;
    // Only names outside brackets are considered, so a call of the same method inside an inline
    // body, where nest is above 0, is not taken for a declaration.
    int nest = 0;
    for (size_t i = info.begin; i < info.end; ++i) {
        const char c = t[i];
        if (c == '"' || (c == '\'' && charLiteralAt(t, i))) {
            i = literalEnd(t, i) - 1;
        } else if (c == '(' || c == '[' || c == '{') {
            ++nest;
        } else if (c == ')' || c == ']' || c == '}') {
            --nest;
        } else if (nest == 0 && isWord(c) && (i == 0 || !isWord(t[i - 1])) &&
                   t.compare(i, method.size(), method) == 0 &&
                   (i + method.size() >= t.size() || !isWord(t[i + method.size()]))) {
            size_t before = i;
            while (before > info.begin && std::isspace(static_cast<unsigned char>(t[before - 1])) != 0) {
                --before;
            }
            const char prev = before > info.begin ? t[before - 1] : ' ';
            const size_t open = skipSpace(t, i + method.size());
            if (open < t.size() && t[open] == '(' && prev != '.' && prev != '~' && prev != '>' && prev != ':') {
                const size_t close = closing(t, open);
                if (close != std::string::npos) {
                    Params found = parseParams(t.substr(open + 1, close - open - 1));
                    // Overloads with another number of parameters are passed over and the scan
                    // goes on. Parameters with default values count in full. params and owner are
                    // written only on a match, so a failed search leaves them as they were.
                    if (static_cast<int>(found.size()) == arity) {
                        params = std::move(found);
                        owner = &info;
                        return true;
                    }
                }
            }
        }
    }
    // Bases come after the whole body of the class and are searched depth first, in the order
    // written. Their names are looked up from the scope of the derived class, and b != &info
    // prevents a base that resolves to the class itself from being searched again.
    for (const std::string& base : info.bases) {
        if (const ClassInfo* b = findClass(base, info.scope); b != nullptr && b != &info) {
            if (classMethod(*b, method, arity, params, owner, depth + 1)) {
                return true;
            }
        }
    }
    return false;
}

// Fills the names a declaration left out from an out-of-line definition
// `Class::method(...)` with as many parameters.
bool SourceNames::definitionNames(const std::string& cls, const std::string& method, Params& params) const
{
    const std::regex head("\\b" + cls + "\\s*::\\s*" + method + "\\s*\\(");
    for (const File& file : files_) {
        const std::string& t = file.text;
        for (auto it = std::sregex_iterator(t.begin(), t.end(), head); it != std::sregex_iterator(); ++it) {
            // The pattern ends with the parenthesis, so the last character of the match is the
            // opening bracket that closing() needs.
            const size_t open = static_cast<size_t>(it->position(0) + it->length(0)) - 1;
            const size_t close = closing(t, open);
            if (close == std::string::npos) {
                continue;
            }
            const Params found = parseParams(t.substr(open + 1, close - open - 1));
            if (found.size() != params.size()) {
                continue;
            }
            bool all = true;
            for (size_t p = 0; p < found.size(); ++p) {
                // Only gaps are filled, so a name given in the declaration stays. Several
                // definitions can add to the same list, and the search stops once no parameter is
                // left without a name.
                if (params[p].second.empty()) {
                    params[p].second = found[p].second;
                }
                all = all && !params[p].second.empty();
            }
            if (all) {
                return true;
            }
        }
    }
    return false;
}

// A free function `name` with `arity` parameters: in the file itself first,
// then anywhere.
bool SourceNames::freeFunction(const std::string& name, size_t f, int arity, Params& params) const
{
    // The qualifier is dropped, so `ui::show` finds a `show` in any namespace; the arity and the
    // search order decide between several.
    const std::string plain = lastComponent(name);
    const std::regex head("\\b" + plain + "\\s*\\(");
    std::vector<size_t> order{f};
    for (size_t g = 0; g < files_.size(); ++g) {
        if (g != f) {
            order.push_back(g);
        }
    }
    for (size_t g : order) {
        const std::string& t = files_[g].text;
        for (auto it = std::sregex_iterator(t.begin(), t.end(), head); it != std::sregex_iterator(); ++it) {
            const size_t open = static_cast<size_t>(it->position(0) + it->length(0)) - 1;
            const size_t close = closing(t, open);
            if (close == std::string::npos) {
                continue;
            }
            // A definition: its body follows.
            const size_t next = skipSpace(t, close + 1);
            // A call or a bare declaration is followed by something else, usually ';', and is
            // passed over. A function that is declared but has no body in the files read is
            // therefore not found.
            if (next >= t.size() || (t[next] != '{' && t.compare(next, 8, "noexcept") != 0)) {
                continue;
            }
            Params found = parseParams(t.substr(open + 1, close - open - 1));
            if (static_cast<int>(found.size()) == arity) {
                params = std::move(found);
                return true;
            }
        }
    }
    return false;
}

// Returns the class that declares the enumeration: info itself, or else the first base that has
// it, depth first, or null. The depth limit serves the same purpose as in classMethod().
const SourceNames::ClassInfo* SourceNames::enumOwner(const ClassInfo& info, const std::string& name, int depth) const
{
    if (depth > 16) {
        return nullptr;
    }
    if (std::find(info.enums.begin(), info.enums.end(), name) != info.enums.end()) {
        return &info;
    }
    for (const std::string& base : info.bases) {
        if (const ClassInfo* b = findClass(base, info.scope); b != nullptr && b != &info) {
            if (const ClassInfo* found = enumOwner(*b, name, depth + 1)) {
                return found;
            }
        }
    }
    return nullptr;
}

// Reduces a written type to a bare name, with an enumeration prefixed by the class that declares
// it: "const Kind&" in a class derived from Widget becomes "Widget::Kind" when Widget declares
// Kind.
std::string SourceNames::qualifyType(const std::string& written, const ClassInfo* owner, size_t f, size_t at) const
{
    std::string type = written;
    for (const char* word : {"const ", "volatile "}) {
        for (size_t p; (p = type.find(word)) != std::string::npos;) {
            type.erase(p, std::string(word).size());
        }
    }
    type.erase(std::remove_if(type.begin(), type.end(), [](char c) { return c == '&' || c == '*'; }), type.end());
    type = trim(type);
    type = resolveAlias(f, at, type);
    // The alias target can bring its own const, & or *, so the stripping is done a second time
    // after the alias is resolved.
    for (const char* word : {"const ", "volatile "}) {
        for (size_t p; (p = type.find(word)) != std::string::npos;) {
            type.erase(p, std::string(word).size());
        }
    }
    type.erase(std::remove_if(type.begin(), type.end(), [](char c) { return c == '&' || c == '*'; }), type.end());
    type = trim(type);
    if (type.find("::") != std::string::npos) {
        const std::string qualifier = qualifierOf(type);
        // The qualifier may name a derived class while a base declares the enumeration; the result
        // then carries the name of the declaring class, so both spellings give the same type.
        if (const ClassInfo* cls = findClass(qualifier, "")) {
            if (const ClassInfo* declares = enumOwner(*cls, lastComponent(type), 0)) {
                return declares->name + "::" + lastComponent(type);
            }
        }
        // Otherwise at most the last qualifier is kept: "a::b::C" becomes "b::C", and template
        // arguments are dropped.
        return lastComponent(qualifier) + "::" + lastComponent(type);
    }
    if (owner != nullptr) {
        if (const ClassInfo* declares = enumOwner(*owner, type, 0)) {
            return declares->name + "::" + type;
        }
    }
    return type;
}

// Turns one bound form into named arguments, given the number the script passes. On false, `why`
// holds the reason and `out` may already contain some arguments, so the caller must not use it.
bool SourceNames::formArguments(const Entry& entry, const std::string& scriptType, const Form& form, int arity,
                                FormArguments& out, std::string& why) const
{
    Params params;
    // May be null when the entry's class is unknown. For a lambda this class is where
    // qualifyType() looks for enumerations; a method found below replaces it with the class that
    // declares it.
    const ClassInfo* owner = findClass(entry.bound, "");
    size_t aliasFile = entry.file;
    size_t aliasAt = entry.at;
    if (form.lambda) {
        params = form.params;
        // The first parameter of a lambda bound as a method is the receiver, which the script's
        // count leaves out: `[](Widget& w, int x)` has arity 1.
        if (entry.member && !params.empty()) {
            params.erase(params.begin());
        }
        if (static_cast<int>(params.size()) != arity) {
            why = "a lambda takes " + std::to_string(params.size()) + " arguments, not " + std::to_string(arity);
            return false;
        }
    } else {
        std::string qualifier = resolveAlias(entry.file, entry.at, qualifierOf(form.target));
        const std::string method = lastComponent(form.target);
        std::vector<const ClassInfo*> classes = findClasses(qualifier, owner ? owner->scope : "");
        // For a script type "ui.Widget" the qualifier becomes "Widget". Without a dot, find()
        // returns npos, npos + 1 wraps to 0, and the whole type name is used.
        if (!qualifier.empty() && classes.empty() && entry.generic) {
            // A template or macro parameter: the class the script type names.
            qualifier = scriptType.substr(scriptType.find('.') + 1);
            classes = findClasses(qualifier, "");
        }
        bool found = false;
        if (!qualifier.empty()) {
            const ClassInfo* declaring = nullptr;
            for (const ClassInfo* cls : classes) {
                // A member function takes the script's arguments; a static
                // one bound as a method takes the receiver first.
                found = classMethod(*cls, method, arity, params, declaring, 0);
                if (!found && entry.member) {
                    // With arity 1 this second try accepts a static `show(Widget&, int)` and drops
                    // the receiver afterwards. It comes after the exact arity, so a member with
                    // the right count wins within a class.
                    found = classMethod(*cls, method, arity + 1, params, declaring, 0);
                    if (found) {
                        params.erase(params.begin());
                    }
                }
                if (found) {
                    break;
                }
            }
            if (found) {
                owner = declaring;
                // Types are now read where the method is declared. Taking the end of that class as
                // the position lets aliases written inside its body, even after the method, be
                // resolved.
                aliasFile = declaring->file;
                aliasAt = declaring->end;
                const bool unnamed =
                    std::any_of(params.begin(), params.end(), [](const auto& p) { return p.second.empty(); });
                // The result is not tested here, because the loop at the end rejects the form if a
                // name is still absent.
                if (unnamed) {
                    definitionNames(declaring->name, method, params);
                }
            }
        } else {
            // A free function bound as a method needs the receiver as an explicit parameter, so it
            // is searched for with arity + 1 only.
            found = freeFunction(form.target, entry.file, arity + (entry.member ? 1 : 0), params);
            if (found && entry.member) {
                params.erase(params.begin());
            }
        }
        if (!found) {
            why = "no declaration of " + form.target + " with " + std::to_string(arity) + " arguments";
            return false;
        }
    }
    for (const auto& [type, name] : params) {
        if (name.empty()) {
            why = "an argument of (" + joinNames(params) + ") has no name";
            return false;
        }
        out.push_back({name, qualifyType(type, owner, aliasFile, aliasAt)});
    }
    return true;
}

// Gives one argument list per element of arities, in the same order. `out` is assigned only on
// success, whereas `why` can hold the reason for a skipped candidate even when the result is true.
bool SourceNames::find(const std::string& type, const std::string& method, const std::vector<int>& arities,
                       std::vector<FormArguments>& out, std::string& why) const
{
    std::vector<const Entry*> candidates;
    // Entries for the exact type are collected before those under "*". The loop below depends on
    // this: an own registration is known before any generic one is examined.
    for (const std::string& key : {type, std::string("*")}) {
        const auto [first, last] = entries_.equal_range({key, method});
        for (auto it = first; it != last; ++it) {
            candidates.push_back(&it->second);
        }
    }
    if (candidates.empty()) {
        why = "no registration of " + type + "." + method + " found in the sources";
        return false;
    }
    // Builds a text that identifies the names and how they are divided into forms: forms (x, y)
    // and (z) give "x, y;, z;". Types are not part of it, so registrations that differ only in
    // types count as equal.
    auto names = [](const std::vector<FormArguments>& forms) {
        std::string text;
        for (const FormArguments& form : forms) {
            for (const Argument& argument : form) {
                text += (text.empty() ? "" : ", ") + argument.name;
            }
            text += ";";
        }
        return text;
    };
    std::optional<std::vector<FormArguments>> own;
    std::optional<std::vector<FormArguments>> found;
    for (const Entry* candidate : candidates) {
        const Entry& entry = *candidate;
        if (entry.forms.size() != arities.size()) {
            why = std::to_string(entry.forms.size()) + " forms in the sources, " + std::to_string(arities.size()) +
                  " registered";
            continue;
        }
        std::vector<FormArguments> forms;
        bool ok = true;
        // Stops at the first form that cannot be resolved, and `why` keeps its reason. An entry is
        // used only when all its forms succeed.
        for (size_t i = 0; i < arities.size() && ok; ++i) {
            FormArguments args;
            ok = formArguments(entry, type, entry.forms[i], arities[i], args, why);
            forms.push_back(std::move(args));
        }
        if (!ok) {
            continue;
        }
        if (found && names(*found) != names(forms)) {
            // Two registrations written for several classes give this
            // method different names: which one this class has is not
            // known from the text.
            why = "registrations written for several classes name the arguments of " + method +
                  " differently: (" + names(*found) + ") and (" + names(forms) + ")";
            return false;
        }
        if (!entry.generic) {
            // The class's own registration; of several, the hand-written
            // one (it is registered after the generated one it replaces).
            own = std::move(forms);
            // Assigned without a test, so a later entry in the range replaces an earlier one.
            continue;
        }
        // Once the class has its own registration, generic ones are passed over. They never reach
        // `found`, and so cannot cause the conflict reported above.
        if (own) {
            continue;
        }
        // A later generic entry with the same names adds nothing, so the types are those of the
        // first one that resolved.
        if (!found) {
            found = std::move(forms);
        }
    }
    if (own || found) {
        out = std::move(own ? *own : *found);
        return true;
    }
    // front() is valid because an empty candidate list has already returned above.
    why = files_[candidates.front()->file].path + ": " + why;
    return false;
}

} // namespace classindex

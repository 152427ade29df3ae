// kite-class-index: writes the index of the script classes (docs/classes.md)
// from the registrations themselves. It makes a Lua state with every module
// registration the client runs, notes each class as it is registered (its
// base and its methods in order) and each set of hand-written methods added
// to it, and writes them per module table in registration order.
//
//   kite-class-index FILE     writes the index to FILE ("-": standard output)
//
// Exit status 0, or 1 when the file cannot be written.

#include "kite/foundation/Log.h"
#include "kite/foundation/Ref.h"
#include "kite/scripting/handwritten/lua_kite_registration.h"
#include "kite/scripting/host/LuaClassBinding.h"
#include "kite/scripting/host/LuaStack.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct ClassEntry {
    std::string type;
    std::string base;
    std::vector<std::string> methods;      // as registered
    std::vector<std::string> handWritten;  // added later, in order
};

std::vector<ClassEntry>& classes()
{
    static std::vector<ClassEntry> entries;
    return entries;
}

void observe(const char* type, const char* base, std::span<const kite::LuaMethod> methods)
{
    std::vector<ClassEntry>& all = classes();
    if (base != nullptr) {
        ClassEntry entry{type, base, {}, {}};
        for (const kite::LuaMethod& m : methods) {
            entry.methods.emplace_back(m.name);
        }
        all.push_back(std::move(entry));
        return;
    }
    for (ClassEntry& entry : all) {
        if (entry.type == type) {
            for (const kite::LuaMethod& m : methods) {
                entry.handWritten.emplace_back(m.name);
            }
            return;
        }
    }
}

std::string codeList(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "`" : ", `") + name + "`";
    }
    return text;
}

// The module table of a script type: the part before its first dot.
std::string moduleOf(const std::string& type)
{
    const size_t dot = type.find('.');
    return dot == std::string::npos ? std::string() : type.substr(0, dot);
}

std::string indexText()
{
    std::ostringstream out;
    out << "# Script classes\n\n"
           "<!-- Written by kite-class-index from the running registrations: do not edit by hand.\n"
           "     Refresh with: cmake --build build --target class-index -->\n\n"
           "Every class the scripts reach through the module tables, per table, in registration\n"
           "order, with its base and its methods in the order they are registered. *Hand-written*\n"
           "methods are added after the class's own registration; one of the same name replaces the\n"
           "registered one. Methods called with a colon on the class table (`kt.Sprite:create(...)`)\n"
           "are the class's creators and singletons; the others are called on an object.\n"
           "How arguments are checked and what a call with wrong arguments does is in\n"
           "[scripting.md](scripting.md#how-errors-surface).\n\n"
           "Refresh this file after adding or changing a class: `cmake --build build --target class-index`\n"
           "(the test `class_index_current` fails while it is stale).\n";
    // Module tables in the order their first class appears.
    std::vector<std::string> modules;
    for (const ClassEntry& entry : classes()) {
        const std::string module = moduleOf(entry.type);
        bool seen = false;
        for (const std::string& m : modules) {
            seen = seen || m == module;
        }
        if (!seen) {
            modules.push_back(module);
        }
    }
    for (const std::string& module : modules) {
        size_t count = 0;
        for (const ClassEntry& entry : classes()) {
            count += moduleOf(entry.type) == module ? 1 : 0;
        }
        out << "\n## " << (module.empty() ? std::string("Other types") : "`" + module + "`") << " (" << count
            << " classes)\n";
        for (const ClassEntry& entry : classes()) {
            if (moduleOf(entry.type) != module) {
                continue;
            }
            out << "\n### " << entry.type << "\n\n";
            out << "Base: " << (entry.base.empty() ? std::string("none") : "`" + entry.base + "`") << "\n";
            if (!entry.methods.empty()) {
                out << "\nMethods: " << codeList(entry.methods) << "\n";
            }
            if (!entry.handWritten.empty()) {
                out << "\nHand-written: " << codeList(entry.handWritten) << "\n";
            }
        }
    }
    return out.str();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kite-class-index FILE   (\"-\" for standard output)\n");
        return 2;
    }
    kite::luaSetRegistrationObserver(observe);
    kite::LuaStack::setModuleRegistrations(kite::luaModuleRegistrations());
    kite::LuaStack* stack = kite::LuaStack::create();
    kite::luaSetRegistrationObserver(nullptr);
    if (stack == nullptr) {
        std::fprintf(stderr, "kite-class-index: the Lua state cannot be made\n");
        return 1;
    }
    const std::string text = indexText();
    // The stack was autoreleased: this lets it and its Lua state go.
    kite::PoolManager::getInstance()->getCurrentPool()->clear();

    // Anything the registrations logged is a fault of theirs.
    for (const CppLogEntry& entry : cpp_log_take()) {
        std::fputs(cpp_log_line(entry).c_str(), stderr);
    }

    const std::string path = argv[1];
    if (path == "-") {
        std::cout << text;
        return 0;
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) {
        std::fprintf(stderr, "kite-class-index: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}

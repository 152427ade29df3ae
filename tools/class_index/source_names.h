#pragma once
// The names of the arguments the script bindings take, read from the sources.
//
// A generated binding's forms are lambdas, whose parameters carry their names
// in the registration itself, or pointers to engine functions, whose names are
// in the declaration (an engine header, or the definition when the
// declaration leaves them out). The registrations are found by their binder
// (`S::method<...>`, `S::methodLogged<...>`, `S::function<...>`, with S a
// `LuaBind<Class, "type">` or an alias of one) inside a class-table entry
// `{"name", ...}`.
//
// This reads C++ as text, not as a compiler does: it knows what the
// registrations and the engine headers write (classes, their bases, their
// member declarations and enumerations, type aliases) and nothing more. A
// form it cannot name is reported, never guessed.

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace classindex {

// One argument: its name and its declared type, with the registration's
// aliases resolved and, when it is an enumeration a class declares, qualified
// by that class ("LoadingBar::Direction").
struct Argument {
    std::string name;
    std::string type;
};
using FormArguments = std::vector<Argument>;

class SourceNames {
public:
    // Reads the .h and .cpp files under root/kite.
    explicit SourceNames(const std::string& root);

    // The arguments of each form of the binding registered as `method` of the
    // script type `type`, whose forms take arities[i] arguments. False (and
    // why) when no registration in the sources has forms of those arities, or
    // when each that has leaves an argument unnamed.
    bool find(const std::string& type, const std::string& method, const std::vector<int>& arities,
              std::vector<FormArguments>& out, std::string& why) const;

    size_t fileCount() const { return files_.size(); }

private:
    using Params = std::vector<std::pair<std::string, std::string>>;  // (type, name), name empty when unnamed

    struct Alias {
        size_t at = 0;
        std::string name;
        std::string target;
    };
    struct File {
        std::string path;
        std::string text;  // comments and preprocessor lines blanked, literals kept
        std::vector<Alias> aliases;  // `using A = B;` in text order
    };
    struct ClassInfo {
        std::string name;
        std::string scope;  // enclosing namespaces and classes, "::"-joined
        std::vector<std::string> bases;  // as written, access and template arguments removed
        size_t file = 0;
        size_t begin = 0;  // the body, between its braces
        size_t end = 0;
        std::vector<std::string> enums;
    };
    // One form as the registration writes it: a lambda's parameters or the
    // name of the function it points to.
    struct Form {
        bool lambda = false;
        Params params;
        std::string target;
    };
    struct Entry {
        size_t file = 0;
        size_t at = 0;
        bool member = false;    // method: the receiver comes first and is not the script's
        std::string bound;      // the engine class of the binding
        bool generic = false;   // written for several script types
        std::vector<Form> forms;
    };

    void indexClasses(size_t file);
    void readRegistrations(size_t file);
    std::string resolveAlias(size_t file, size_t at, const std::string& name) const;
    bool formArguments(const Entry& entry, const std::string& scriptType, const Form& form, int arity,
                       FormArguments& out, std::string& why) const;
    bool classMethod(const ClassInfo& info, const std::string& method, int arity, Params& params,
                     const ClassInfo*& owner, int depth) const;
    bool definitionNames(const std::string& cls, const std::string& method, Params& params) const;
    bool freeFunction(const std::string& name, size_t file, int arity, Params& params) const;
    std::string qualifyType(const std::string& type, const ClassInfo* owner, size_t file, size_t at) const;
    const ClassInfo* findClass(const std::string& written, const std::string& context) const;
    std::vector<const ClassInfo*> findClasses(const std::string& written, const std::string& context) const;
    const ClassInfo* enumOwner(const ClassInfo& info, const std::string& name, int depth) const;

    std::vector<File> files_;
    std::vector<ClassInfo> classes_;
    std::multimap<std::pair<std::string, std::string>, Entry> entries_;  // (script type, method)
};

} // namespace classindex

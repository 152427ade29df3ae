#pragma once
// The platform's small object runtime: classes and their class methods found
// by name at run time, so that scripts can call them without a binding of
// their own (LuaObjcBridge). Client modules register their classes at
// start-up through explicit registration functions.
//
// A method takes no argument or one dictionary of named values, and declares
// its return kind with a type code:
//   "v" nothing, "@" an object (any ObjectValue), "c" a boolean,
//   "i" a 32-bit integer, "f" a float; other codes ("d", "q", ...) may be
//   declared, but callers that do not know them report them as unsupported.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace kite {

class ObjectValue;
using ObjectDictionary = std::map<std::string, ObjectValue>;

// A value of the runtime: nil, a boolean, an exact integer, a number, a
// string, a dictionary, or an opaque object known only by its description.
class ObjectValue {
public:
    enum class Kind { Nil, Boolean, Integer, Number, String, Dictionary, Opaque };

    ObjectValue() = default;
    static ObjectValue boolean(bool value);
    static ObjectValue integer(int64_t value);
    static ObjectValue number(double value);
    static ObjectValue string(std::string value);
    static ObjectValue dictionary(ObjectDictionary value);
    static ObjectValue opaque(std::string description);

    Kind kind() const { return _kind; }
    bool isNil() const { return _kind == Kind::Nil; }

    // Conversions as a caller of a given return kind reads them.
    bool asBool() const;
    int64_t asInteger() const;
    double asNumber() const;
    // The text of a string, or the description of any other value.
    std::string description() const;
    // Null unless the value is a dictionary.
    const ObjectDictionary* asDictionary() const;

    bool operator==(const ObjectValue& other) const;

private:
    Kind _kind = Kind::Nil;
    bool _bool = false;
    int64_t _integer = 0;
    double _number = 0.0;
    std::string _text;  // string text or opaque description
    std::shared_ptr<const ObjectDictionary> _dictionary;
};

// Raised by a method to report a failure of the platform side; the bridge
// catches it and reports it to the script.
class ObjectRuntimeException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ObjectMethod {
    std::string selector;    // "name" without argument, "name:" with the dictionary
    std::string returnType;  // type code, see above
    std::function<ObjectValue(const ObjectDictionary& arguments)> body;

    bool takesArgument() const { return !selector.empty() && selector.back() == ':'; }
};

class ObjectClass {
public:
    explicit ObjectClass(std::string name) : _name(std::move(name)) {}
    const std::string& getName() const { return _name; }

    // Replaces a class method of the same selector. False for a selector
    // that is not a valid one.
    bool addClassMethod(const std::string& selector, const std::string& returnType,
                        std::function<ObjectValue(const ObjectDictionary&)> body);
    const ObjectMethod* findClassMethod(const std::string& selector) const;

private:
    std::string _name;
    std::map<std::string, ObjectMethod> _methods;
};

class ObjectRuntime {
public:
    static ObjectRuntime& getInstance();

    // Returns the class of that name, creating it when it is new.
    ObjectClass& registerClass(const std::string& name);
    ObjectClass* findClass(const std::string& name);
    void removeClass(const std::string& name);

    // A selector is a method name (letters, digits and '_', not starting with
    // a digit), optionally followed by ':' for the one dictionary argument.
    static bool isValidSelector(const std::string& selector);

private:
    ObjectRuntime() = default;
    std::map<std::string, std::unique_ptr<ObjectClass>> _classes;
};

} // namespace kite

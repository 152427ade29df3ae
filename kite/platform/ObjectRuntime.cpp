/*
 * Implements tagged values and a registry of named classes whose methods are looked up by string
 * at run time. A caller obtains the single runtime, registers or finds a class, adds methods to
 * it, and later fetches a method by selector to run its body with a dictionary of arguments.
 * Values carry a kind tag that decides which field is read, and conversions between kinds fall
 * back to false, zero or null instead of failing. Registry and method tables are changed without
 * locking.
 */
#include "kite/platform/ObjectRuntime.h"

#include <cmath>
#include <cstdio>

namespace kite {

// ---- ObjectValue ------------------------------------------------------------

ObjectValue ObjectValue::boolean(bool value)
{
    ObjectValue v;
    v._kind = Kind::Boolean;
    v._bool = value;
    return v;
}

ObjectValue ObjectValue::integer(int64_t value)
{
    ObjectValue v;
    v._kind = Kind::Integer;
    v._integer = value;
    return v;
}

ObjectValue ObjectValue::number(double value)
{
    ObjectValue v;
    v._kind = Kind::Number;
    v._number = value;
    return v;
}

ObjectValue ObjectValue::string(std::string value)
{
    ObjectValue v;
    v._kind = Kind::String;
    v._text = std::move(value);
    return v;
}

ObjectValue ObjectValue::dictionary(ObjectDictionary value)
{
    ObjectValue v;
    v._kind = Kind::Dictionary;
    // Copies of the value share this one dictionary, which is const so that no copy can alter what
    // another sees.
    v._dictionary = std::make_shared<const ObjectDictionary>(std::move(value));
    return v;
}

ObjectValue ObjectValue::opaque(std::string description)
{
    ObjectValue v;
    v._kind = Kind::Opaque;
    v._text = std::move(description);
    return v;
}

bool ObjectValue::asBool() const
{
    switch (_kind) {
    case Kind::Boolean: return _bool;
    case Kind::Integer: return _integer != 0;
    case Kind::Number: return _number != 0.0;
    default: return false;
    }
}

int64_t ObjectValue::asInteger() const
{
    switch (_kind) {
    case Kind::Boolean: return _bool ? 1 : 0;
    case Kind::Integer: return _integer;
    case Kind::Number:
        // NaN and both infinities become 0, whereas finite values out of range are clamped below.
        if (!std::isfinite(_number)) {
            return 0;
        }
        // As a double this literal rounds up to 2^63, one more than INT64_MAX, so equality must
        // clamp too: casting 2^63 would be undefined behaviour. For example, 1e19 gives INT64_MAX.
        if (_number >= 9223372036854775807.0) {
            return INT64_MAX;
        }
        if (_number <= -9223372036854775808.0) {
            return INT64_MIN;
        }
        // The cast drops the fraction towards zero, so -2.7 gives -2.
        return static_cast<int64_t>(_number);
    default: return 0;
    }
}

double ObjectValue::asNumber() const
{
    switch (_kind) {
    case Kind::Boolean: return _bool ? 1.0 : 0.0;
    // Magnitudes above 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
    case Kind::Integer: return static_cast<double>(_integer);
    case Kind::Number: return _number;
    default: return 0.0;
    }
}

namespace {

std::string describe(const ObjectValue& value, int depth);

std::string describeDictionary(const ObjectDictionary& dict, int depth)
{
    // Bounds the recursion between the two functions. The outermost dictionary has depth 0, so 33
    // levels are written out and a dictionary at depth 33 is abbreviated.
    if (depth > 32) {
        return "{...}";
    }
    std::string out = "{\n";
    for (const auto& [key, value] : dict) {
        // Entries come out in key order, and nested text is neither quoted nor indented further. A
        // single key a holding true gives "{", "    a = 1;" and "}" on three lines.
        out += "    " + key + " = " + describe(value, depth + 1) + ";\n";
    }
    out += "}";
    return out;
}

std::string describe(const ObjectValue& value, int depth)
{
    char buffer[64];
    switch (value.kind()) {
    case ObjectValue::Kind::Nil: return "(null)";
    case ObjectValue::Kind::Boolean: return value.asBool() ? "1" : "0";
    case ObjectValue::Kind::Integer:
        std::snprintf(buffer, sizeof(buffer), "%lld", static_cast<long long>(value.asInteger()));
        return buffer;
    case ObjectValue::Kind::Number:
        std::snprintf(buffer, sizeof(buffer), "%.17g", value.asNumber());
        return buffer;
    case ObjectValue::Kind::Dictionary: return describeDictionary(*value.asDictionary(), depth);
    case ObjectValue::Kind::String:
    // This does not loop, because description() returns the stored text directly for these two
    // kinds.
    case ObjectValue::Kind::Opaque: return value.description();
    }
    return std::string();
}

} // namespace

std::string ObjectValue::description() const
{
    if (_kind == Kind::String || _kind == Kind::Opaque) {
        return _text;
    }
    return describe(*this, 0);
}

const ObjectDictionary* ObjectValue::asDictionary() const
{
    return _kind == Kind::Dictionary ? _dictionary.get() : nullptr;
}

bool ObjectValue::operator==(const ObjectValue& other) const
{
    // Kinds are never converted for comparison, so integer 1 differs from number 1.0. Dictionaries
    // are compared by content, and a NaN number is unequal even to itself.
    if (_kind != other._kind) {
        return false;
    }
    switch (_kind) {
    case Kind::Nil: return true;
    case Kind::Boolean: return _bool == other._bool;
    case Kind::Integer: return _integer == other._integer;
    case Kind::Number: return _number == other._number;
    case Kind::String:
    case Kind::Opaque: return _text == other._text;
    case Kind::Dictionary: return *_dictionary == *other._dictionary;
    }
    return false;
}

// ---- ObjectClass ------------------------------------------------------------

bool ObjectClass::addClassMethod(const std::string& selector, const std::string& returnType,
                                 std::function<ObjectValue(const ObjectDictionary&)> body)
{
    // An empty return type or an empty body is refused as well, and a refused call leaves any
    // earlier method in place. The type code itself is not checked.
    if (!ObjectRuntime::isValidSelector(selector) || returnType.empty() || !body) {
        return false;
    }
    // The key includes the colon, so "open" and "open:" are two separate methods.
    _methods[selector] = ObjectMethod{selector, returnType, std::move(body)};
    return true;
}

const ObjectMethod* ObjectClass::findClassMethod(const std::string& selector) const
{
    auto it = _methods.find(selector);
    return it == _methods.end() ? nullptr : &it->second;
}

// ---- ObjectRuntime ----------------------------------------------------------

ObjectRuntime& ObjectRuntime::getInstance()
{
    // Never destroyed: nothing may run during static destruction.
    static auto* runtime = new ObjectRuntime();
    return *runtime;
}

ObjectClass& ObjectRuntime::registerClass(const std::string& name)
{
    auto& slot = _classes[name];
    if (!slot) {
        slot = std::make_unique<ObjectClass>(name);
    }
    return *slot;
}

ObjectClass* ObjectRuntime::findClass(const std::string& name)
{
    auto it = _classes.find(name);
    return it == _classes.end() ? nullptr : it->second.get();
}

void ObjectRuntime::removeClass(const std::string& name)
{
    // Destroys the class with its methods, so references and pointers obtained earlier from
    // registerClass, findClass or findClassMethod dangle. An unknown name has no effect.
    _classes.erase(name);
}

bool ObjectRuntime::isValidSelector(const std::string& selector)
{
    size_t end = selector.size();
    // Only one trailing colon is set aside. A lone ":" then leaves nothing and is rejected, while
    // "a::" and "a:b" fail in the loop. The 255 limit does not count the colon.
    if (end > 0 && selector[end - 1] == ':') {
        --end;
    }
    if (end == 0 || end > 255) {
        return false;
    }
    for (size_t i = 0; i < end; ++i) {
        char c = selector[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        bool digit = c >= '0' && c <= '9';
        if (!letter && !(digit && i > 0)) {
            return false;
        }
    }
    return true;
}

} // namespace kite

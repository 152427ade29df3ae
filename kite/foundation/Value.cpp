/*
 * Implements a tagged union that owns at most one heap payload, a string or a container of further
 * values, as told by _type. Construction, assignment, clear() and reset() keep tag and payload in
 * step, because clear() frees by the tag alone. Copies are deep, while moves hand the pointer over
 * and leave the source NONE. The const readers convert on demand and leave the value as it is, but
 * the mutable container accessors replace a value of another kind. getDescription() walks the tree
 * recursively through the read-only accessors.
 */
#include "kite/foundation/Value.h"

#include "kite/foundation/ClampedCast.h"
#include "kite/foundation/Log.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <locale>
#include <sstream>

namespace kite {

// Built before ordinary static initialisers so that any of them may use the
// shared empties; destroyed at exit.
__attribute__((init_priority(101))) const Value Value::Null;
__attribute__((init_priority(101))) const ValueVector ValueVectorNull;
__attribute__((init_priority(101))) const ValueMap ValueMapNull;
__attribute__((init_priority(101))) const ValueMapIntKey ValueMapIntKeyNull;

namespace {

// Picks the kinds whose payload can hold other values. Copy assignment relies on this to tell when
// its two sides might be nested in one another.
bool isContainerType(Value::Type type)
{
    return type == Value::Type::VECTOR || type == Value::Type::MAP || type == Value::Type::INT_KEY_MAP;
}

// The classic locale fixes '.' as the decimal point and leaves out digit grouping, so the text
// does not vary with the global locale.
std::ostringstream classicStream()
{
    std::ostringstream ss;
    ss.imbue(std::locale::classic());
    return ss;
}

void appendTabs(std::ostringstream& ss, int depth)
{
    for (int i = 0; i < depth; ++i) {
        ss << '\t';
    }
}

void dumpValue(std::ostringstream& ss, const Value& value, int depth);

// Shared by both map kinds, whose keys stream directly. A map holding a = 1 at depth 0 gives "{",
// a tab and "a: 1", then "}", each on its own line. Entries come in the hash map's iteration
// order, so the dump is not sorted.
template <typename MapT>
void dumpMap(std::ostringstream& ss, const MapT& map, int depth)
{
    // A nested map follows its parent's "key: " on the same line, so it first breaks that line;
    // the root has nothing before it.
    if (depth > 0) {
        ss << '\n';
    }
    appendTabs(ss, depth);
    ss << "{\n";
    for (const auto& entry : map) {
        appendTabs(ss, depth + 1);
        ss << entry.first << ": ";
        dumpValue(ss, entry.second, depth + 1);
    }
    appendTabs(ss, depth);
    ss << "}\n";
}

// Writes one value and ends it with a newline, which lets the callers go straight on to the next
// entry. Containers recurse one level deeper; a NONE prints as an empty text.
void dumpValue(std::ostringstream& ss, const Value& value, int depth)
{
    switch (value.getType()) {
    case Value::Type::VECTOR: {
        if (depth > 0) {
            ss << '\n';
        }
        appendTabs(ss, depth);
        ss << "[\n";
        int i = 0;
        for (const Value& element : value.asValueVector()) {
            appendTabs(ss, depth + 1);
            ss << i << ": ";
            dumpValue(ss, element, depth + 1);
            ++i;
        }
        appendTabs(ss, depth);
        ss << "]\n";
        break;
    }
    case Value::Type::MAP:
        dumpMap(ss, value.asValueMap(), depth);
        break;
    case Value::Type::INT_KEY_MAP:
        dumpMap(ss, value.asIntKeyMap(), depth);
        break;
    default:
        ss << value.asString() << '\n';
        break;
    }
}

const char* typeName(Value::Type type)
{
    switch (type) {
    case Value::Type::NONE: return "NONE";
    case Value::Type::BYTE: return "BYTE";
    case Value::Type::INTEGER: return "INTEGER";
    case Value::Type::FLOAT: return "FLOAT";
    case Value::Type::DOUBLE: return "DOUBLE";
    case Value::Type::BOOLEAN: return "BOOLEAN";
    case Value::Type::STRING: return "STRING";
    case Value::Type::VECTOR: return "VECTOR";
    case Value::Type::MAP: return "MAP";
    case Value::Type::INT_KEY_MAP: return "INT_KEY_MAP";
    }
    return "?";
}

} // namespace

// ---- construction ---------------------------------------------------------

Value::Value()
    : _type(Type::NONE)
{
    // Zeroes the whole union, not just one member, so each pointer member starts out null.
    std::memset(&_field, 0, sizeof(_field));
}

Value::Value(int v)
    : Value()
{
    _type = Type::INTEGER;
    _field.intVal = v;
}

Value::Value(float v)
    : Value()
{
    _type = Type::FLOAT;
    _field.floatVal = v;
}

Value::Value(double v)
    : Value()
{
    _type = Type::DOUBLE;
    _field.doubleVal = v;
}

Value::Value(bool v)
    : Value()
{
    _type = Type::BOOLEAN;
    _field.boolVal = v;
}

Value::Value(const char* v)
    : Value()
{
    _type = Type::STRING;
    // Building a std::string from a null pointer is undefined, hence the replacement by "".
    _field.strVal = new std::string(v ? v : "");
}

Value::Value(const std::string& v)
    : Value()
{
    _type = Type::STRING;
    _field.strVal = new std::string(v);
}

Value::Value(const ValueVector& v)
    : Value()
{
    _type = Type::VECTOR;
    _field.vectorVal = new ValueVector(v);
}

Value::Value(const ValueMap& v)
    : Value()
{
    _type = Type::MAP;
    _field.mapVal = new ValueMap(v);
}

Value::Value(const Value& other)
    : Value()
{
    // The delegated constructor has already made this a NONE, so copyFrom has no old payload to
    // free and builds its own.
    copyFrom(other);
}

Value::Value(Value&& other) noexcept
    : Value()
{
    *this = std::move(other);
}

Value::~Value()
{
    clear();
}

// ---- assignment -----------------------------------------------------------

void Value::copyFrom(const Value& other)
{
    // Leaves a payload of the right kind in place: an existing one when the kinds match, otherwise
    // a new empty one. The cases below then only fill it. Since this may free the old payload,
    // `other` must not live inside it.
    reset(other._type);
    switch (other._type) {
    case Type::BYTE:
        _field.byteVal = other._field.byteVal;
        break;
    case Type::BOOLEAN:
        _field.boolVal = other._field.boolVal;
        break;
    case Type::INTEGER:
        _field.intVal = other._field.intVal;
        break;
    case Type::FLOAT:
        _field.floatVal = other._field.floatVal;
        break;
    case Type::DOUBLE:
        _field.doubleVal = other._field.doubleVal;
        break;
    case Type::STRING:
        if (!_field.strVal) {
            _field.strVal = new std::string();
        }
        *_field.strVal = *other._field.strVal;
        break;
    case Type::VECTOR:
        if (!_field.vectorVal) {
            _field.vectorVal = new ValueVector();
        }
        if (_field.vectorVal != other._field.vectorVal) {
            *_field.vectorVal = *other._field.vectorVal;
        }
        break;
    case Type::MAP:
        if (!_field.mapVal) {
            _field.mapVal = new ValueMap();
        }
        if (_field.mapVal != other._field.mapVal) {
            *_field.mapVal = *other._field.mapVal;
        }
        break;
    case Type::INT_KEY_MAP:
        if (!_field.intKeyMapVal) {
            _field.intKeyMapVal = new ValueMapIntKey();
        }
        if (_field.intKeyMapVal != other._field.intKeyMapVal) {
            *_field.intKeyMapVal = *other._field.intKeyMapVal;
        }
        break;
    case Type::NONE:
        break;
    }
}

Value& Value::operator=(const Value& other)
{
    if (this == &other) {
        return *this;
    }
    // Two non-container values are copied directly, without a temporary; a string of the same kind
    // even keeps its std::string object.
    if (!isContainerType(_type) && !isContainerType(other._type)) {
        // Neither side can contain the other.
        copyFrom(other);
        return *this;
    }
    // One side may live inside the other (v = v.asValueMap()["k"], or an
    // element assigned its own parent). Take the whole copy while both trees
    // are intact, and only then drop what this value held.
    Value copy(other);
    // Keeping the container object means that a reference taken earlier with asValueVector() or
    // asValueMap() still refers to this value's container, though its elements are new. When the
    // kinds differ, the old container is freed and such references dangle. Either way `other` may
    // be destroyed along with the old contents, so it must not be read past this point.
    if (_type == other._type) {
        // Same container kind: keep this value's container object and swap
        // the copied contents in; the old contents die with `copy`.
        switch (_type) {
        case Type::VECTOR:
            _field.vectorVal->swap(*copy._field.vectorVal);
            break;
        case Type::MAP:
            _field.mapVal->swap(*copy._field.mapVal);
            break;
        case Type::INT_KEY_MAP:
            _field.intKeyMapVal->swap(*copy._field.intKeyMapVal);
            break;
        default:
            break;
        }
    } else {
        *this = std::move(copy);
    }
    return *this;
}

// Allocates nothing, which is what makes noexcept tenable; std::vector depends on that to move its
// elements rather than copy them when it grows.
Value& Value::operator=(Value&& other) noexcept
{
    if (this == &other) {
        return *this;
    }
    // Take the other value's payload before freeing our own: the other value
    // may be an element of what this value holds.
    Field oldField = _field;
    Type oldType = _type;

    _field = other._field;
    _type = other._type;
    // Ownership has passed with the raw pointer. Without this step both values would delete the
    // same payload.
    std::memset(&other._field, 0, sizeof(other._field));
    other._type = Type::NONE;

    // A fresh NONE owns nothing, so its members can be overwritten without a leak.
    Value old;
    old._field = oldField;
    old._type = oldType;
    return *this;  // `old` frees the previous payload
}

Value& Value::operator=(int v)
{
    // Another kind may own heap memory, which must go before intVal overwrites the pointer.
    if (_type != Type::INTEGER) {
        clear();
        _type = Type::INTEGER;
    }
    _field.intVal = v;
    return *this;
}

// ---- reading --------------------------------------------------------------


int Value::asInt() const
{
    // Floating kinds go through clampedCast because a plain cast of a number outside int's range
    // is undefined. atoi reads a leading integer: "12abc" gives 12, "3.9" gives 3 and "abc" gives
    // 0. NONE and the containers give 0.
    switch (_type) {
    case Type::BYTE: return _field.byteVal;
    case Type::INTEGER: return _field.intVal;
    case Type::FLOAT: return clampedCast<int>(_field.floatVal);
    case Type::DOUBLE: return clampedCast<int>(_field.doubleVal);
    case Type::BOOLEAN: return _field.boolVal ? 1 : 0;
    case Type::STRING: return std::atoi(_field.strVal->c_str());
    default: return 0;
    }
}

float Value::asFloat() const
{
    // Large numbers are rounded to what a float can hold: the integer 16777217 comes back as
    // 16777216.
    switch (_type) {
    case Type::BYTE: return static_cast<float>(_field.byteVal);
    case Type::INTEGER: return static_cast<float>(_field.intVal);
    case Type::FLOAT: return _field.floatVal;
    case Type::DOUBLE: return static_cast<float>(_field.doubleVal);
    case Type::BOOLEAN: return _field.boolVal ? 1.0f : 0.0f;
    case Type::STRING: return static_cast<float>(std::atof(_field.strVal->c_str()));
    default: return 0.0f;
    }
}

double Value::asDouble() const
{
    switch (_type) {
    case Type::BYTE: return static_cast<double>(_field.byteVal);
    case Type::INTEGER: return static_cast<double>(_field.intVal);
    case Type::FLOAT: return static_cast<double>(_field.floatVal);
    case Type::DOUBLE: return _field.doubleVal;
    case Type::BOOLEAN: return _field.boolVal ? 1.0 : 0.0;
    case Type::STRING: return std::atof(_field.strVal->c_str());
    default: return 0.0;
    }
}

bool Value::asBool() const
{
    switch (_type) {
    case Type::BYTE: return _field.byteVal != 0;
    case Type::INTEGER: return _field.intVal != 0;
    case Type::FLOAT: return _field.floatVal != 0.0f;
    case Type::DOUBLE: return _field.doubleVal != 0.0;
    case Type::BOOLEAN: return _field.boolVal;
    // Only the exact texts "0" and "false" are false, so an empty string and "False" both count as
    // true.
    case Type::STRING: return *_field.strVal != "0" && *_field.strVal != "false";
    default: return false;
    }
}

// Floating kinds use fixed notation with trailing zeros kept: a FLOAT of 0.5 becomes "0.5000000",
// and a DOUBLE gets sixteen decimals. NONE and the containers give an empty string;
// getDescription() is the way to print a tree.
std::string Value::asString() const
{
    if (_type == Type::STRING) {
        return *_field.strVal;
    }
    std::ostringstream ss = classicStream();
    switch (_type) {
    case Type::BYTE:
        ss << _field.byteVal;
        break;
    case Type::INTEGER:
        ss << _field.intVal;
        break;
    case Type::FLOAT:
        ss << std::fixed << std::setprecision(7) << _field.floatVal;
        break;
    case Type::DOUBLE:
        ss << std::fixed << std::setprecision(16) << _field.doubleVal;
        break;
    case Type::BOOLEAN:
        ss << (_field.boolVal ? "true" : "false");
        break;
    default:
        break;
    }
    return ss.str();
}

ValueVector& Value::asValueVector()
{
    if (_type != Type::VECTOR) {
        if (_type != Type::NONE) {
            // Must come before reset(), which overwrites the tag being reported and discards the
            // old contents.
            cpp_log("error", "Value::asValueVector on a value of kind %s\n", typeName(_type));
        }
        reset(Type::VECTOR);
    }
    return *_field.vectorVal;
}

const ValueVector& Value::asValueVector() const
{
    // Both arms name existing objects, so no container is copied and the reference outlives the
    // call.
    return _type == Type::VECTOR ? *_field.vectorVal : ValueVectorNull;
}

// A NONE turns into a map silently, which lets nested maps be built in one expression:
// v.asValueMap()["a"].asValueMap()["b"] inserts a NONE under "a" if it is missing and then makes
// it a map.
ValueMap& Value::asValueMap()
{
    if (_type != Type::MAP) {
        if (_type != Type::NONE) {
            cpp_log("error", "Value::asValueMap on a value of kind %s\n", typeName(_type));
        }
        reset(Type::MAP);
    }
    return *_field.mapVal;
}

const ValueMap& Value::asValueMap() const
{
    return _type == Type::MAP ? *_field.mapVal : ValueMapNull;
}

const ValueMapIntKey& Value::asIntKeyMap() const
{
    return _type == Type::INT_KEY_MAP ? *_field.intKeyMapVal : ValueMapIntKeyNull;
}

std::string Value::getDescription() const
{
    std::ostringstream ss = classicStream();
    ss << '\n';
    dumpValue(ss, *this, 0);
    return ss.str();
}

// ---- internal -------------------------------------------------------------

void Value::clear()
{
    // Deleting a container destroys its elements, whose destructors call clear() in turn, so a
    // whole tree goes at once.
    switch (_type) {
    case Type::STRING:
        delete _field.strVal;
        break;
    case Type::VECTOR:
        delete _field.vectorVal;
        break;
    case Type::MAP:
        delete _field.mapVal;
        break;
    case Type::INT_KEY_MAP:
        delete _field.intKeyMapVal;
        break;
    default:
        break;
    }
    // Leaves a valid NONE, so a second clear() or the destructor finds nothing to free.
    std::memset(&_field, 0, sizeof(_field));
    _type = Type::NONE;
}

void Value::reset(Type type)
{
    // A value already of this kind keeps its contents; it is not emptied. copyFrom relies on this
    // to reuse the payload.
    if (_type == type) {
        return;
    }
    clear();
    switch (type) {
    case Type::STRING:
        _field.strVal = new std::string();
        break;
    case Type::VECTOR:
        _field.vectorVal = new ValueVector();
        break;
    case Type::MAP:
        _field.mapVal = new ValueMap();
        break;
    case Type::INT_KEY_MAP:
        _field.intKeyMapVal = new ValueMapIntKey();
        break;
    default:
        break;
    }
    // Set last: if an allocation above throws, the value is still a NONE with a null payload and
    // can be destroyed normally. For scalars clear() has left a zero.
    _type = type;
}

} // namespace kite

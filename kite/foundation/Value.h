#pragma once
// The engine's variant value: a scalar, a string, or an owned container of
// further values (property lists, configuration, script conversions).

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace kite {

class Value;

using ValueVector = std::vector<Value>;
using ValueMap = std::unordered_map<std::string, Value>;
using ValueMapIntKey = std::unordered_map<int, Value>;

// Shared empties for code that needs a reference to an empty container.
extern const ValueVector ValueVectorNull;
extern const ValueMap ValueMapNull;
extern const ValueMapIntKey ValueMapIntKeyNull;

class Value {
public:
    // Stored as a 32-bit int; other code switches on these numbers.
    enum class Type : int32_t {
        NONE = 0,
        BYTE = 1,
        INTEGER = 2,
        FLOAT = 3,
        DOUBLE = 4,
        BOOLEAN = 5,
        STRING = 6,
        VECTOR = 7,
        MAP = 8,
        INT_KEY_MAP = 9,
    };

    // A shared value of kind NONE.
    static const Value Null;

    Value();
    explicit Value(int v);
    explicit Value(float v);
    explicit Value(double v);
    explicit Value(bool v);
    explicit Value(const char* v);  // null gives an empty STRING
    explicit Value(const std::string& v);
    explicit Value(const ValueVector& v);
    explicit Value(const ValueMap& v);

    Value(const Value& other);
    Value(Value&& other) noexcept;
    ~Value();

    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    Value& operator=(int v);

    Type getType() const { return _type; }

    int asInt() const;
    float asFloat() const;
    double asDouble() const;
    bool asBool() const;
    std::string asString() const;

    // References to the owned container. The read-only forms give the shared
    // empty container when the kind does not match; the mutable forms turn a
    // value of another kind into an empty container of the asked kind (logging
    // an error unless the value was NONE), so the reference is always usable.
    ValueVector& asValueVector();
    const ValueVector& asValueVector() const;
    ValueMap& asValueMap();
    const ValueMap& asValueMap() const;
    const ValueMapIntKey& asIntKeyMap() const;

    // Printable multi-line dump: "\n" followed by the tree.
    std::string getDescription() const;

    void clear();

private:
    void reset(Type type);
    // Reset-then-copy; only for a target that shares nothing with `other`.
    void copyFrom(const Value& other);

    union Field {
        unsigned char byteVal;
        int intVal;
        float floatVal;
        double doubleVal;
        bool boolVal;
        std::string* strVal;
        ValueVector* vectorVal;
        ValueMap* mapVal;
        ValueMapIntKey* intKeyMapVal;
    };

    Field _field;
    Type _type;
};

} // namespace kite

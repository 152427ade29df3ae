#pragma once
// The script host's own variant value, for pushing structured data from
// native code into Lua.

#include "kite/foundation/Ref.h"

#include <cstdint>
#include <list>
#include <map>
#include <string>

namespace kite {

class LuaValue;
using LuaValueDict = std::map<std::string, LuaValue>;
using LuaValueArray = std::list<LuaValue>;

enum class LuaValueType : int32_t {
    INT = 0,
    FLOAT = 1,
    BOOLEAN = 2,
    STRING = 3,
    DICT = 4,
    ARRAY = 5,
    OBJECT = 6,
};

union LuaValueField {
    int intValue;
    float floatValue;
    bool booleanValue;
    std::string* stringValue;
    LuaValueDict* dictValue;
    LuaValueArray* arrayValue;
    Ref* ktobjectValue;
};

class LuaValue {
public:
    static LuaValue intValue(int intValue);
    static LuaValue floatValue(float floatValue);
    static LuaValue booleanValue(bool booleanValue);
    // A copy of the text; null gives the empty string.
    static LuaValue stringValue(const char* stringValue);
    static LuaValue stringValue(const std::string& stringValue);
    static LuaValue dictValue(const LuaValueDict& dictValue);
    static LuaValue arrayValue(const LuaValueArray& arrayValue);
    // The object is retained for the life of the value.
    static LuaValue ktobjectValue(Ref* ktobjectValue, const char* objectTypename);
    static LuaValue ktobjectValue(Ref* ktobjectValue, const std::string& objectTypename);

    LuaValue();
    LuaValue(const LuaValue& rhs);
    LuaValue& operator=(const LuaValue& rhs);
    ~LuaValue();

    LuaValueType getType() const { return _type; }
    // The script type name of an OBJECT value, empty otherwise.
    const std::string& getObjectTypename() const;

    int intValue() const { return _field.intValue; }
    float floatValue() const { return _field.floatValue; }
    bool booleanValue() const { return _field.booleanValue; }
    const std::string& stringValue() const;
    const LuaValueDict& dictValue() const;
    const LuaValueArray& arrayValue() const;
    Ref* ktobjectValue() const { return _type == LuaValueType::OBJECT ? _field.ktobjectValue : nullptr; }

private:
    void copy(const LuaValue& rhs);
    void release();

    LuaValueField _field;
    LuaValueType _type;
    std::string* _ktobjectType;
};

} // namespace kite

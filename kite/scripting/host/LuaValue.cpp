/*
 * Implements a tagged variant whose type tag says which union member is live. The factories set
 * tag and payload together; strings, dicts and arrays are held as heap copies that the value owns,
 * while an object is shared through its reference count. Copying and destruction both go through
 * copy() and release(), which must treat the same tags alike: whatever one allocates or retains,
 * the other frees or releases. Dicts and arrays hold further values, so both operations recurse
 * through nested data.
 */
#include "kite/scripting/host/LuaValue.h"

namespace kite {

namespace {
// Accessors return references, so the fallback for a mismatched tag must outlive the call; a local
// would dangle.
const std::string kEmptyString;
const LuaValueDict kEmptyDict;
const LuaValueArray kEmptyArray;
} // namespace

LuaValue LuaValue::intValue(int intValue)
{
    LuaValue value;
    value._type = LuaValueType::INT;
    value._field.intValue = intValue;
    return value;
}

LuaValue LuaValue::floatValue(float floatValue)
{
    LuaValue value;
    value._type = LuaValueType::FLOAT;
    value._field.floatValue = floatValue;
    return value;
}

LuaValue LuaValue::booleanValue(bool booleanValue)
{
    LuaValue value;
    value._type = LuaValueType::BOOLEAN;
    value._field.booleanValue = booleanValue;
    return value;
}

LuaValue LuaValue::stringValue(const char* stringValue)
{
    LuaValue value;
    value._type = LuaValueType::STRING;
    value._field.stringValue = new std::string(stringValue ? stringValue : "");
    return value;
}

LuaValue LuaValue::stringValue(const std::string& stringValue)
{
    LuaValue value;
    value._type = LuaValueType::STRING;
    value._field.stringValue = new std::string(stringValue);
    return value;
}

LuaValue LuaValue::dictValue(const LuaValueDict& dictValue)
{
    LuaValue value;
    value._type = LuaValueType::DICT;
    value._field.dictValue = new LuaValueDict(dictValue);
    return value;
}

LuaValue LuaValue::arrayValue(const LuaValueArray& arrayValue)
{
    LuaValue value;
    value._type = LuaValueType::ARRAY;
    value._field.arrayValue = new LuaValueArray(arrayValue);
    return value;
}

LuaValue LuaValue::ktobjectValue(Ref* ktobjectValue, const char* objectTypename)
{
    return LuaValue::ktobjectValue(ktobjectValue, std::string(objectTypename ? objectTypename : ""));
}

// A null object still gives an OBJECT value that keeps its type name; only the retain is skipped.
LuaValue LuaValue::ktobjectValue(Ref* ktobjectValue, const std::string& objectTypename)
{
    LuaValue value;
    value._type = LuaValueType::OBJECT;
    value._field.ktobjectValue = ktobjectValue;
    if (ktobjectValue) {
        ktobjectValue->retain();
    }
    value._ktobjectType = new std::string(objectTypename);
    return value;
}

LuaValue::LuaValue()
    : _type(LuaValueType::INT), _ktobjectType(nullptr)
{
    _field.intValue = 0;
}

LuaValue::LuaValue(const LuaValue& rhs)
    : _type(LuaValueType::INT), _ktobjectType(nullptr)
{
    // Gives copy() the blank value it expects: copy() sets the type name only for objects, so it
    // must already be null for other types.
    _field.intValue = 0;
    copy(rhs);
}

LuaValue& LuaValue::operator=(const LuaValue& rhs)
{
    if (this != &rhs) {
        // Copy first: rhs may live inside the container about to be freed.
        LuaValue keep(rhs);
        release();
        copy(keep);
    }
    return *this;
}

LuaValue::~LuaValue()
{
    release();
}

const std::string& LuaValue::getObjectTypename() const
{
    return (_type == LuaValueType::OBJECT && _ktobjectType) ? *_ktobjectType : kEmptyString;
}

const std::string& LuaValue::stringValue() const
{
    // The tag check matters because the union shares storage: an INT of 5 would otherwise be
    // dereferenced as a pointer.
    return _type == LuaValueType::STRING ? *_field.stringValue : kEmptyString;
}

const LuaValueDict& LuaValue::dictValue() const
{
    return _type == LuaValueType::DICT ? *_field.dictValue : kEmptyDict;
}

const LuaValueArray& LuaValue::arrayValue() const
{
    return _type == LuaValueType::ARRAY ? *_field.arrayValue : kEmptyArray;
}

// Overwrites the fields without freeing them, so the target must own nothing when this is called.
void LuaValue::copy(const LuaValue& rhs)
{
    _type = rhs._type;
    // Enough for numbers and booleans. For strings and containers it aliases the pointer of rhs
    // until the switch replaces it with a deep copy; otherwise both destructors would delete the
    // same block.
    _field = rhs._field;
    switch (_type) {
    case LuaValueType::STRING:
        _field.stringValue = new std::string(*rhs._field.stringValue);
        break;
    case LuaValueType::DICT:
        _field.dictValue = new LuaValueDict(*rhs._field.dictValue);
        break;
    case LuaValueType::ARRAY:
        _field.arrayValue = new LuaValueArray(*rhs._field.arrayValue);
        break;
    case LuaValueType::OBJECT:
        if (_field.ktobjectValue) {
            _field.ktobjectValue->retain();
        }
        _ktobjectType = new std::string(rhs._ktobjectType ? *rhs._ktobjectType : std::string());
        break;
    default:
        break;
    }
}

void LuaValue::release()
{
    switch (_type) {
    case LuaValueType::STRING:
        delete _field.stringValue;
        break;
    case LuaValueType::DICT:
        delete _field.dictValue;
        break;
    case LuaValueType::ARRAY:
        delete _field.arrayValue;
        break;
    case LuaValueType::OBJECT:
        if (_field.ktobjectValue) {
            _field.ktobjectValue->release();
        }
        // Outside the null check, since a null object owns a type name too.
        delete _ktobjectType;
        break;
    default:
        break;
    }
    // Back to INT 0, so a repeated release() frees nothing twice and copy() can refill the value.
    _type = LuaValueType::INT;
    _field.intValue = 0;
    _ktobjectType = nullptr;
}

} // namespace kite

/*
 * Looks up values in a parsed JSON document for readers that want defaults instead of errors. Two
 * private lookups do the checking: member() scans an object for a key, and element() builds on it
 * to reach into an array; both answer with a null pointer on failure. The public getters turn that
 * pointer into a value, the caller's default or a shared null value. Since the null value is no
 * object and no array, it can be passed back in as a root, and a chain of lookups through a
 * missing section ends in defaults.
 */
#include "kite/editor-content/DictionaryHelper.h"

#include <cstring>

namespace kitestudio {

namespace {

const rapidjson::Value& nullValue()
{
    // Initialised once, on first use, and handed out by const reference, so the missing lookups
    // share it without being able to change it.
    static const rapidjson::Value value;  // a null value frees nothing when it ends
    return value;
}

} // namespace

DictionaryHelper* DictionaryHelper::getInstance()
{
    // Never deleted, so the pointer stays valid even in destructors that run at process exit.
    static auto* instance = new DictionaryHelper();
    return instance;
}

const rapidjson::Value* DictionaryHelper::member(const rapidjson::Value& root, const char* key)
{
    // This test must come before MemberBegin, which may only be called on an object.
    if (!root.IsObject() || key == nullptr) {
        return nullptr;
    }
    // The first member of that name, as the document's own lookup finds it,
    // with the key measured once rather than at every member: the readers
    // ask each node for a score of keys, so this is their inner loop.
    const size_t length = std::strlen(key);
    for (auto it = root.MemberBegin(), end = root.MemberEnd(); it != end; ++it) {
        const rapidjson::Value& name = it->name;
        // The lengths are compared first, so memcmp reads no further than the name and "x" does
        // not match a member called "xy".
        if (name.GetStringLength() == length && std::memcmp(name.GetString(), key, length) == 0) {
            return &it->value;
        }
    }
    return nullptr;
}

const rapidjson::Value* DictionaryHelper::element(const rapidjson::Value& root, const char* key, int index)
{
    const rapidjson::Value* array = member(root, key);
    // The order matters: Size may only be asked of an array, and a negative index is turned away
    // before the cast, which would make -1 a huge unsigned number. With 3 elements, indexes 0 to 2
    // pass and 3 does not.
    if (array == nullptr || !array->IsArray() || index < 0 ||
        static_cast<rapidjson::SizeType>(index) >= array->Size()) {
        return nullptr;
    }
    return &(*array)[static_cast<rapidjson::SizeType>(index)];
}

const rapidjson::Value& DictionaryHelper::getSubDictionary(const rapidjson::Value& root, const char* key) const
{
    const rapidjson::Value* value = member(root, key);
    // A member holding JSON null looks the same here as a missing one; checkObjectExist tells them
    // apart.
    return value != nullptr ? *value : nullValue();
}

const rapidjson::Value& DictionaryHelper::getSubDictionary(const rapidjson::Value& root, const char* key,
                                                           int index) const
{
    const rapidjson::Value* value = element(root, key, index);
    return value != nullptr ? *value : nullValue();
}

const rapidjson::Value& DictionaryHelper::getSubDictionary(const rapidjson::Value& root, int index) const
{
    if (!root.IsArray() || index < 0 || static_cast<rapidjson::SizeType>(index) >= root.Size()) {
        return nullValue();
    }
    return root[static_cast<rapidjson::SizeType>(index)];
}

const rapidjson::Value& DictionaryHelper::getDictionaryFromArray(const rapidjson::Value& root, const char* key,
                                                                 int index) const
{
    return getSubDictionary(root, key, index);
}

int DictionaryHelper::getIntValue(const rapidjson::Value& root, const char* key, int def) const
{
    const rapidjson::Value* value = member(root, key);
    // IsInt is false for 3.0 and for 3000000000, so both give def and neither is rounded or cut
    // down.
    return value != nullptr && value->IsInt() ? value->GetInt() : def;
}

float DictionaryHelper::getFloatValue(const rapidjson::Value& root, const char* key, float def) const
{
    const rapidjson::Value* value = member(root, key);
    // Whole numbers count as well, so 2 reads as 2.0f. The value passes through double, and a
    // written 0.3 narrows to the same float as the literal 0.3f.
    return value != nullptr && value->IsNumber() ? static_cast<float>(value->GetDouble()) : def;
}

bool DictionaryHelper::getBooleanValue(const rapidjson::Value& root, const char* key, bool def) const
{
    const rapidjson::Value* value = member(root, key);
    return value != nullptr && value->IsBool() ? value->GetBool() : def;
}

const char* DictionaryHelper::getStringValue(const rapidjson::Value& root, const char* key, const char* def) const
{
    const rapidjson::Value* value = member(root, key);
    // The characters belong to the document and last only as long as the value does. An empty
    // string is returned as such, not replaced by def.
    return value != nullptr && value->IsString() ? value->GetString() : def;
}

int DictionaryHelper::getArrayCount(const rapidjson::Value& root, const char* key, int def) const
{
    const rapidjson::Value* value = member(root, key);
    // An empty array gives 0, while def is for a member that is missing or no array.
    return value != nullptr && value->IsArray() ? static_cast<int>(value->Size()) : def;
}

float DictionaryHelper::getFloatValueFromArray(const rapidjson::Value& root, const char* key, int index,
                                               float def) const
{
    const rapidjson::Value* value = element(root, key, index);
    return value != nullptr && value->IsNumber() ? static_cast<float>(value->GetDouble()) : def;
}

const char* DictionaryHelper::getStringValueFromArray(const rapidjson::Value& root, const char* key, int index,
                                                      const char* def) const
{
    const rapidjson::Value* value = element(root, key, index);
    return value != nullptr && value->IsString() ? value->GetString() : def;
}

bool DictionaryHelper::checkObjectExist(const rapidjson::Value& root, const char* key) const
{
    return member(root, key) != nullptr;
}

bool DictionaryHelper::checkObjectExist(const rapidjson::Value&, int) const
{
    return false;
}

} // namespace kitestudio

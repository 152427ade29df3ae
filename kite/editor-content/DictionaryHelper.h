#pragma once
// The one accessor through which the readers of editor-exported JSON take
// values out of a parsed document. It is strict about JSON types: a value of
// the wrong type is never converted, the caller's default comes back instead.
// Every value-reading operation first checks that `root` is an object; a
// missing member, a wrong type, a non-object root and an index outside the
// array give the default or the shared null value, so a reader run over a
// missing section applies defaults. When an object repeats a key, the first
// occurrence counts. Values returned by reference point into the caller's
// document. Stateless: any thread may use it on a document of its own.

#include <rapidjson/document.h>

namespace kitestudio {

class DictionaryHelper {
public:
    static DictionaryHelper* getInstance();

    // The member `key` of `root`; the null value when there is none.
    const rapidjson::Value& getSubDictionary(const rapidjson::Value& root, const char* key) const;
    // Element `index` of the array member `key`; the null value when the
    // member is missing or no array, or the index is out of range.
    const rapidjson::Value& getSubDictionary(const rapidjson::Value& root, const char* key, int index) const;
    // Element `index` of the array `root`; the null value otherwise.
    const rapidjson::Value& getSubDictionary(const rapidjson::Value& root, int index) const;
    const rapidjson::Value& getDictionaryFromArray(const rapidjson::Value& root, const char* key, int index) const;

    // The member when it is a number written without fraction or exponent
    // that fits 32 signed bits.
    int getIntValue(const rapidjson::Value& root, const char* key, int def = 0) const;
    // The member, as float, when it is any number.
    float getFloatValue(const rapidjson::Value& root, const char* key, float def = 0.0f) const;
    // The member when it is the literal true or false.
    bool getBooleanValue(const rapidjson::Value& root, const char* key, bool def = false) const;
    // The member's characters when it is a string.
    const char* getStringValue(const rapidjson::Value& root, const char* key, const char* def = nullptr) const;
    // The element count when the member is an array.
    int getArrayCount(const rapidjson::Value& root, const char* key, int def = 0) const;
    // Element `index` of the array member `key`, when it is a number (a
    // string) and the index is in range.
    float getFloatValueFromArray(const rapidjson::Value& root, const char* key, int index, float def = 0.0f) const;
    const char* getStringValueFromArray(const rapidjson::Value& root, const char* key, int index,
                                        const char* def = nullptr) const;

    // True when `root` is an object with the member `key`, whatever its value
    // (JSON null included).
    bool checkObjectExist(const rapidjson::Value& root, const char* key) const;
    // Always false.
    bool checkObjectExist(const rapidjson::Value& root, int index) const;

private:
    DictionaryHelper() = default;

    // The member, or null when root is no object or lacks it.
    static const rapidjson::Value* member(const rapidjson::Value& root, const char* key);
    // Element `index` of the array member `key`, or null.
    static const rapidjson::Value* element(const rapidjson::Value& root, const char* key, int index);
};

} // namespace kitestudio

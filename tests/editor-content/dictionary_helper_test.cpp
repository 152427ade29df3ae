// The JSON accessor's type rules, and the limits of the editor JSON parse.
#include "kite/editor-content/DictionaryHelper.h"
#include "kite/editor-content/EditorJson.h"

#include <gtest/gtest.h>

#include <string>

using namespace kitestudio;

namespace {

// The check is not fatal: after a failed parse the test goes on with the document as it was left,
// and the message carries the parser's error and the text.
rapidjson::Document parse(const std::string& text)
{
    rapidjson::Document document;
    std::string error;
    EXPECT_TRUE(parseEditorJson(text, document, error)) << error << " in " << text;
    return document;
}

// Some members sit on a border between types: 3.0 and 1e3 are stored as doubles although they are
// whole, 3000000000 is above the int maximum of 2147483647, and "dup" appears twice with different
// values.
const char* const kValues = R"({
  "int": 3, "intFraction": 3.0, "half": 3.5, "exponent": 1e3, "string": "3", "true": true, "false": false,
  "null": null, "negative": -7, "big": 3000000000, "array": [1.5, "two", 3], "object": {"a": 1},
  "dup": 1, "dup": 2
})";

// One table row: the getter to call, the member to ask for and the result, held as a double so
// that all getters share one table.
struct TypeCase {
    const char* operation;
    const char* key;
    double expected;  // booleans as 0 or 1
};

// Each getter against every JSON kind; the default is 42 (true for
// booleans): it comes back whenever the member is not of the getter's type.
TEST(DictionaryHelper, GettersTakeOnlyTheirOwnJsonType)
{
    const rapidjson::Document doc = parse(kValues);
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    // "intFraction" shows the split: the int getter refuses 3.0 and gives 42, while the float
    // getter takes both 3 and 3.0. "big" does not fit an int but is read as a float. For "dup" the
    // first of the two members wins, giving 1.
    const TypeCase cases[] = {
        {"int", "int", 3},        {"int", "intFraction", 42}, {"int", "half", 42},     {"int", "exponent", 42},
        {"int", "string", 42},    {"int", "true", 42},        {"int", "missing", 42},  {"int", "negative", -7},
        {"int", "big", 42},       {"int", "null", 42},        {"int", "dup", 1},
        {"float", "int", 3},      {"float", "intFraction", 3}, {"float", "half", 3.5}, {"float", "exponent", 1000},
        {"float", "string", 42},  {"float", "big", 3e9},      {"float", "true", 42},   {"float", "array", 42},
        {"bool", "true", 1},      {"bool", "false", 0},       {"bool", "int", 1},      {"bool", "string", 1},
        {"bool", "null", 1},
        {"count", "array", 3},    {"count", "object", 42},    {"count", "string", 42}, {"count", "missing", 42},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + " of " + c.key);
        // Made a std::string so that == compares the characters, not the pointers.
        const std::string op = c.operation;
        if (op == "int") {
            EXPECT_EQ(helper->getIntValue(doc, c.key, 42), static_cast<int>(c.expected));
        } else if (op == "float") {
            EXPECT_FLOAT_EQ(helper->getFloatValue(doc, c.key, 42.0f), static_cast<float>(c.expected));
        } else if (op == "bool") {
            EXPECT_EQ(helper->getBooleanValue(doc, c.key, true), c.expected != 0);
        } else {
            // Reached by the "count" rows; a row with a new operation name would also land here
            // unless it gets its own branch.
            EXPECT_EQ(helper->getArrayCount(doc, c.key, 42), static_cast<int>(c.expected));
        }
    }
    EXPECT_FALSE(helper->getBooleanValue(doc, "false", true));
    EXPECT_STREQ(helper->getStringValue(doc, "string", nullptr), "3");
    // Numbers are not turned into text; the null default comes back as it is.
    EXPECT_EQ(helper->getStringValue(doc, "int", nullptr), nullptr);
    EXPECT_STREQ(helper->getStringValue(doc, "null", "d"), "d");
}

TEST(DictionaryHelper, ArrayElementsAreCheckedForRangeAndType)
{
    const rapidjson::Document doc = parse(kValues);
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    EXPECT_FLOAT_EQ(helper->getFloatValueFromArray(doc, "array", 0, -1.0f), 1.5f);
    EXPECT_FLOAT_EQ(helper->getFloatValueFromArray(doc, "array", 1, -1.0f), -1.0f);  // a string
    EXPECT_FLOAT_EQ(helper->getFloatValueFromArray(doc, "array", 2, -1.0f), 3.0f);
    EXPECT_FLOAT_EQ(helper->getFloatValueFromArray(doc, "array", 3, -1.0f), -1.0f);
    EXPECT_FLOAT_EQ(helper->getFloatValueFromArray(doc, "object", 0, -1.0f), -1.0f);
    EXPECT_STREQ(helper->getStringValueFromArray(doc, "array", 1, nullptr), "two");
    // Below the start, exactly one past the last of three elements, and far beyond the end.
    for (int index : {-1, 3, 1 << 30}) {
        EXPECT_EQ(helper->getStringValueFromArray(doc, "array", index, nullptr), nullptr) << index;
        // A bad index gives a JSON null value, which can be passed to the getters again.
        EXPECT_TRUE(helper->getSubDictionary(doc, "array", index).IsNull()) << index;
    }
    // Despite their names, these calls return elements of any kind, not just objects.
    EXPECT_TRUE(helper->getSubDictionary(doc, "array", 0).IsDouble());
    EXPECT_TRUE(helper->getDictionaryFromArray(doc, "array", 1).IsString());
    EXPECT_TRUE(helper->getSubDictionary(doc, "object").IsObject());
    EXPECT_TRUE(helper->getSubDictionary(doc, "missing").IsNull());

    // A reference, because rapidjson values have no copy constructor; doc has to outlive its use.
    const rapidjson::Value& array = helper->getSubDictionary(doc, "array");
    EXPECT_TRUE(helper->getSubDictionary(array, 2).IsInt());
    EXPECT_TRUE(helper->getSubDictionary(array, 3).IsNull());
    EXPECT_TRUE(helper->getSubDictionary(doc, 0).IsNull());  // an object is no array
}

// Members whose value is null exist; any root that is no object gives the
// defaults, even an array of objects.
TEST(DictionaryHelper, NonObjectRootsGiveDefaults)
{
    const rapidjson::Document doc = parse(kValues);
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    // This call is what tells a null member from a missing one, since getSubDictionary() gives a
    // null value for both.
    EXPECT_TRUE(helper->checkObjectExist(doc, "null"));
    EXPECT_FALSE(helper->checkObjectExist(doc, "missing"));
    EXPECT_FALSE(helper->checkObjectExist(doc, 0));

    // The elements hold "int" as 3 and 4, so a getter that looked inside them would not return the
    // default of 5.
    const rapidjson::Document arrayRoot = parse(R"([{"int": 3}, {"int": 4}])");
    const rapidjson::Document stringRoot = parse(R"("text")");
    // The null value handed out for a missing key serves as a root itself.
    const rapidjson::Value& nullRoot = helper->getSubDictionary(doc, "missing");
    // The casts give the list a single element type; with Document and Value pointers mixed, the
    // loop would not compile.
    for (const rapidjson::Value* root : {static_cast<const rapidjson::Value*>(&arrayRoot),
                                         static_cast<const rapidjson::Value*>(&stringRoot), &nullRoot}) {
        EXPECT_EQ(helper->getIntValue(*root, "int", 5), 5);
        EXPECT_FLOAT_EQ(helper->getFloatValue(*root, "int", 5.0f), 5.0f);
        EXPECT_EQ(helper->getArrayCount(*root, "array", 0), 0);
        EXPECT_FALSE(helper->checkObjectExist(*root, "int"));
        EXPECT_TRUE(helper->getSubDictionary(*root, "int").IsNull());
        // Lookups can be chained without checking each step: the missing member gives null, and
        // null gives the default 6.
        EXPECT_EQ(helper->getIntValue(helper->getSubDictionary(*root, "int"), "x", 6), 6);
    }
}

// The parse refuses nesting and containers beyond any editor file's, and
// reports syntax errors in the parser's words.
TEST(EditorJson, HostileTextIsRefusedWithAReason)
{
    struct Case {
        const char* name;
        std::string text;
        // A fragment looked for anywhere in the error, so the rest of the message may change
        // freely.
        const char* reason;
    };
    // Nested exactly to the limit and therefore accepted, checked at the end; the "too deep" case
    // has one level more.
    const std::string deepOk = std::string(kEditorJsonMaxDepth, '[') + std::string(kEditorJsonMaxDepth, ']');
    // The leading 0 plus one ",0" per round makes one element more than the limit: a limit of 3
    // would give [0,0,0,0].
    std::string longArray = "[0";
    for (size_t i = 0; i < kEditorJsonMaxElements; ++i) {
        longArray += ",0";
    }
    longArray += "]";
    // "very deep" never closes its brackets, yet the reason must be the depth: the limit has to
    // act during the parse, before the end of the text is reached and before nesting can exhaust
    // the stack.
    const Case cases[] = {
        {"too deep", std::string(kEditorJsonMaxDepth + 1, '[') + std::string(kEditorJsonMaxDepth + 1, ']'),
         "nested deeper"},
        {"very deep", std::string(200000, '['), "nested deeper"},
        {"too long", longArray, "more than"},
        {"truncated", R"({"a": [1, 2)", "Missing a comma"},
        {"two roots", "{} {}", "root"},
        {"empty", "", "empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rapidjson::Document doc;
        std::string error;
        EXPECT_FALSE(parseEditorJson(c.text, doc, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // A refused text leaves a null document, not a half-filled one, so the getters would give
        // their defaults for it.
        EXPECT_TRUE(doc.IsNull());
    }
    rapidjson::Document doc;
    std::string error;
    EXPECT_TRUE(parseEditorJson(deepOk, doc, error)) << error;
}

} // namespace

#include "kite/editor-content/EditorJson.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

namespace kitestudio {

namespace {

enum class Refusal { None, TooDeep, TooLong };

// Passes the parser's events on to the document, counting the nesting and
// the length of every container.
class LimitedHandler {
public:
    explicit LimitedHandler(rapidjson::Document& document) : _document(document) {}

    bool Null() { return _document.Null(); }
    bool Bool(bool b) { return _document.Bool(b); }
    bool Int(int i) { return _document.Int(i); }
    bool Uint(unsigned i) { return _document.Uint(i); }
    bool Int64(int64_t i) { return _document.Int64(i); }
    bool Uint64(uint64_t i) { return _document.Uint64(i); }
    bool Double(double d) { return _document.Double(d); }
    bool RawNumber(const char* str, rapidjson::SizeType length, bool copy)
    {
        return _document.RawNumber(str, length, copy);
    }
    bool String(const char* str, rapidjson::SizeType length, bool copy)
    {
        return _document.String(str, length, copy);
    }
    bool StartObject() { return enter() && _document.StartObject(); }
    bool Key(const char* str, rapidjson::SizeType length, bool copy) { return _document.Key(str, length, copy); }
    bool EndObject(rapidjson::SizeType memberCount)
    {
        --_depth;
        return fits(memberCount) && _document.EndObject(memberCount);
    }
    bool StartArray() { return enter() && _document.StartArray(); }
    bool EndArray(rapidjson::SizeType elementCount)
    {
        --_depth;
        return fits(elementCount) && _document.EndArray(elementCount);
    }

    Refusal refusal() const { return _refusal; }

private:
    bool enter()
    {
        if (++_depth > kEditorJsonMaxDepth) {
            _refusal = Refusal::TooDeep;
            return false;
        }
        return true;
    }
    bool fits(rapidjson::SizeType count)
    {
        if (count > kEditorJsonMaxElements) {
            _refusal = Refusal::TooLong;
            return false;
        }
        return true;
    }

    rapidjson::Document& _document;
    int _depth = 0;
    Refusal _refusal = Refusal::None;
};

} // namespace

bool parseEditorJson(const std::string& text, rapidjson::Document& document, std::string& error)
{
    LimitedHandler handler(document);
    rapidjson::ParseResult result;
    auto generate = [&](rapidjson::Document&) {
        rapidjson::MemoryStream stream(text.data(), text.size());
        rapidjson::Reader reader;
        result = reader.Parse<rapidjson::kParseIterativeFlag>(stream, handler);
        return !result.IsError();
    };
    document.SetNull();
    document.Populate(generate);
    if (!result.IsError()) {
        return true;
    }
    document.SetNull();
    switch (handler.refusal()) {
    case Refusal::TooDeep:
        error = "nested deeper than " + std::to_string(kEditorJsonMaxDepth) + " levels";
        break;
    case Refusal::TooLong:
        error = "a container holds more than " + std::to_string(kEditorJsonMaxElements) + " values";
        break;
    case Refusal::None:
        error = rapidjson::GetParseError_En(result.Code());
        break;
    }
    return false;
}

} // namespace kitestudio

/*
 * Loads editor files into a string and turns JSON text into a RapidJSON document, both under fixed
 * limits. Reading checks the byte size before and after the load and unpacks gzip; parsing is a
 * separate step that takes the resulting string. During a parse, the reader's events pass through
 * a handler that forwards them to the document and returns false to stop once a limit is crossed.
 * The handler keeps the cause, so that the error text can name it.
 */
#include "kite/editor-content/EditorJson.h"

#include "kite/foundation/Data.h"
#include "kite/foundation/FileUtils.h"
#include "kite/foundation/StringUtils.h"
#include "kite/foundation/ZipUtils.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace kitestudio {

namespace {

// None also covers ordinary syntax errors, for which the parser's own message is used.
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
    // The reader gives the count only when a container closes, so length is checked here and not
    // as members arrive.
    bool EndObject(rapidjson::SizeType memberCount)
    {
        // Lowered on every close, so siblings do not add up: [[],[]] reaches depth 2, not 3.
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
        // The outermost container counts as 1, so with a limit of 64 the 65th nested one is
        // refused before the document sees it.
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
    // Populate passes the document itself as the handler; it is ignored in favour of the limiting
    // one, which writes to the same document.
    auto generate = [&](rapidjson::Document&) {
        rapidjson::MemoryStream stream(text.data(), text.size());
        rapidjson::Reader reader;
        result = reader.Parse<rapidjson::kParseIterativeFlag>(stream, handler);
        return !result.IsError();
    };
    // Populate assigns a root only when the generator returns true, so the earlier content is
    // dropped first.
    document.SetNull();
    document.Populate(generate);
    if (!result.IsError()) {
        return true;
    }
    document.SetNull();
    // A stop by the handler reaches the parser as a bare termination code, so the handler's own
    // cause picks the message.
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
    error += " (at byte " + std::to_string(result.Offset()) + ", " +
             kite::StringUtils::textPosition(text, result.Offset()) + ")";
    return false;
}

bool readEditorFile(const std::string& name, size_t maxBytes, std::string& text, std::string& error)
{
    text.clear();
    kite::FileUtils* files = kite::FileUtils::getInstance();
    // A null instance or an empty name gives an empty path, so past the check below files is known
    // to be non-null.
    const std::string fullPath = files != nullptr && !name.empty() ? files->fullPathForFilename(name) : std::string();
    std::error_code ec;
    const uintmax_t size = fullPath.empty() ? 0 : std::filesystem::file_size(fullPath, ec);
    if (fullPath.empty() || ec) {
        error = "not found or not a regular file";
        return false;
    }
    if (size == 0) {
        error = "empty";
        return false;
    }
    if (size > maxBytes) {
        error = std::to_string(size) + " bytes, more than the " + std::to_string(maxBytes) + " allowed";
        return false;
    }
    const kite::Data data = files->getDataFromFile(fullPath);
    if (data.isNull() || data.getSize() <= 0) {
        error = "empty or unreadable";
        return false;
    }
    if (static_cast<size_t>(data.getSize()) > maxBytes) {  // grown since its size was taken
        error = "more than " + std::to_string(maxBytes) + " bytes";
        return false;
    }
    if (kite::ZipUtils::isGZipBuffer(data.getBytes(), data.getSize())) {
        unsigned char* inflated = nullptr;
        ssize_t length = 0;
        // The cap that bounded the packed bytes above bounds the inflated ones here. The buffer
        // belongs to this function and is released with free on both paths, on success after its
        // bytes are copied.
        kite::ZipUtils::inflateMemoryWithLimit(data.getBytes(), data.getSize(), &inflated, &length,
                                               kite::ZipUtils::kDefaultInflateHint, static_cast<ssize_t>(maxBytes));
        if (inflated == nullptr || length <= 0) {
            std::free(inflated);
            error = "a gzip stream that is damaged or inflates past " + std::to_string(maxBytes) + " bytes";
            return false;
        }
        text.assign(reinterpret_cast<const char*>(inflated), static_cast<size_t>(length));
        std::free(inflated);
        return true;
    }
    text.assign(reinterpret_cast<const char*>(data.getBytes()), static_cast<size_t>(data.getSize()));
    return true;
}

} // namespace kitestudio

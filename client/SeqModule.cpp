// The seq module: stream values to and from strings, files and declared structs.

#include "client/MessageCodec.h"
#include "client/NativeModules.h"

#include "kite/foundation/Data.h"
#include "kite/foundation/FileUtils.h"
#include "kite/foundation/Log.h"

// Converts byte streams to and from files, strings and Lua values. The plain helpers copy whole
// buffers and treat an empty stream as a case of its own, while the two Lua entry points take a
// struct name and a value from the stack and leave one result on it.
void seq_write_stream_file(const std::string& path, const wd::CStream& stream)
{
    append_file(kite::FileUtils::getInstance()->getWritablePath(), path,
                stream.length() > 0 ? stream.at(0) : nullptr, stream.length(), false);
}

wd::CStream seq_read_stream_file(const std::string& path)
{
    kite::Data data = kite::FileUtils::getInstance()->getDataFromFile(path);
    // A null read yields an empty stream, so the caller gets no separate error.
    if (data.isNull()) {
        return wd::CStream();
    }
    return wd::CStream(data.getBytes(), static_cast<size_t>(data.getSize()));
}

std::string seq_stream_to_string(const wd::CStream& stream)
{
    if (stream.length() == 0) {
        return std::string();
    }
    // The explicit length keeps zero bytes inside the data; a bare pointer would end the string at
    // the first one.
    return std::string(reinterpret_cast<const char*>(stream.at(0)), stream.length());
}

wd::CStream seq_string_to_stream(const std::string& text)
{
    return wd::CStream(text.data(), text.size());
}

int seq_stream_length(const wd::CStream& stream)
{
    return static_cast<int>(stream.length());
}

int seq_stream_to_object(lua_State* L)
{
    int argc = lua_gettop(L);
    // With too few arguments the script receives no value at all, only the log line.
    if (argc < 2) {
        cpp_log("error", "trans_base_stream_to_object param count[%d] error!\n", argc);
        return 0;
    }
    std::string name = argument_text(L, 1);
    wd::CStream stream;
    luaseq::to_cstream(L, 2, stream);
    // Decoding must start at the first byte, wherever filling the stream left the cursor.
    stream.seek(0);
    size_t budget = stream.length();
    lua_newtable(L);
    luaseq::stream_to_object(L, stream, budget, name);
    return 1;
}

int seq_object_to_stream(lua_State* L)
{
    int argc = lua_gettop(L);
    if (argc < 2) {
        cpp_log("error", "trans_base_object_to_stream param count[%d] error!\n", argc);
        return 0;
    }
    std::string name = argument_text(L, 1);
    wd::CStream stream(1024);
    luaseq::FieldMap fields = luaseq::collect_fields(L, 2);
    luaseq::object_to_stream(L, stream, &fields, name);
    // The collected pairs come off the stack before the result goes on; popping afterwards would
    // remove the result itself.
    luaseq::pop_fields(L, fields.pairs());
    luaseq::push_stream(L, stream);
    return 1;
}

/*
 * Turns a Lua message table into a framed byte sequence and hands it to the network layer, and
 * registers the trans.base functions with the script state. A send reserves the header space,
 * encodes the payload behind it, patches in the message id and fills the header last. The finished
 * frame goes into the resend cache and then to net::send. The connect and disconnect pointers must
 * be set before registration, because a null pointer is skipped and its name stays uninstalled.
 */
#include "client/Trans.h"

#include "client/LuaCall.h"
#include "client/MessageCodec.h"
#include "client/SendBuffer.h"
#include "kite/foundation/Endian.h"
#include "kite/foundation/Log.h"

#include <cstring>
#include <string>

namespace msg {

void ResendCache::store(uint32_t seq, const void* frame, size_t n)
{
    // The map is ordered by key, so begin() is the lowest sequence number. With frames 1 to 101
    // held, storing 102 first drops 1 and leaves 101 frames again.
    if (frames_.size() > capacity - 1) {
        frames_.erase(frames_.begin());
    }
    frames_[seq] = wd::CStream(frame, n);
}

// The pointer refers to the map's own entry: later inserts leave it valid, but it dangles once
// store() evicts that entry.
const wd::CStream* ResendCache::find(uint32_t seq) const
{
    auto it = frames_.find(seq);
    return it == frames_.end() ? nullptr : &it->second;
}

ResendCache& resend_cache()
{
    static auto* cache = new ResendCache();
    return *cache;
}

} // namespace msg

namespace {

lua_CFunction g_connect = nullptr;
lua_CFunction g_disconnect = nullptr;

// T decides how many bytes are written, two for the uint16_t magic and four for a uint32_t. memcpy
// lets `at` be unaligned.
template <class T>
void patch(unsigned char* at, T v)
{
    std::memcpy(at, &v, sizeof v);
}

} // namespace

// The sum wraps modulo 2^32. Payload bytes 01 02 FF give length 3 and sum 258.
void pack_header(unsigned char* header, const unsigned char* payload, uint32_t length)
{
    uint32_t sum = 0;
    for (uint32_t i = 0; i < length; ++i) {
        sum += payload[i];
    }
    patch(header, msg::frame_magic);
    header[2] = 0;
    header[3] = 0;
    patch(header + 4, length);
    patch(header + 8, sum);
}

int trans_base_send(lua_State* L)
{
    int argc = lua_gettop(L);
    if (argc < 2) {
        cpp_log("error", "trans_base_send param count[%d] error!\n", argc);
        lua_pushboolean(L, 0);
        return 1;
    }
    size_t nameLength = 0;
    const char* nameText = lua_tolstring(L, 1, &nameLength);
    std::string name = nameText != nullptr ? std::string(nameText, nameLength) : std::string();

    wd::CStream frame(1024);
    frame.resize(msg::frame_header_size);
    luaseq::FieldMap fields = luaseq::collect_fields(L, 2);
    luaseq::object_to_stream(L, frame, &fields, name);
    luaseq::pop_fields(L, fields.pairs());

    // At least 12 + 32 = 44 bytes are required, which also guarantees that the id and the sequence
    // number patched and read below lie inside the frame.
    if (frame.length() < msg::frame_header_size + msg::min_payload_size) {
        cpp_log("error", "[trans] protocol send error %s\n", name.c_str());
        lua_pushboolean(L, 0);
        return 1;
    }
    uint32_t id = 0;
    luaseq::find_message_id(name, id);
    // The id must be in place before pack_header runs, since the checksum covers it.
    patch(frame.at(msg::frame_header_size + msg::payload_id_offset), id);
    pack_header(frame.at(0), frame.at(msg::frame_header_size),
                static_cast<uint32_t>(frame.length() - msg::frame_header_size));

    const uint32_t seq = kite::readLE32(frame.at(msg::frame_header_size + msg::payload_sequence_offset));
    msg::resend_cache().store(seq, frame.at(0), frame.length());
    const bool queued = net::send(frame.at(0), frame.length());
    cpp_log("msg", "[msg] send %s\n", name.c_str());
    lua_pushboolean(L, queued ? 1 : 0);
    return 1;
}

void trans_base_set_connection_functions(lua_CFunction connect, lua_CFunction disconnect)
{
    g_connect = connect;
    g_disconnect = disconnect;
}

void trans_base_register(lua_State* L)
{
    if (L == nullptr) {
        return;
    }
    if (g_connect != nullptr) {
        luaseq::set_global_function(L, "trans.base.connect", g_connect);
    }
    if (g_disconnect != nullptr) {
        luaseq::set_global_function(L, "trans.base.disconnect", g_disconnect);
    }
    luaseq::set_global_function(L, "trans.base.reg", trans_base_reg);
    luaseq::set_global_function(L, "trans.base.rand", trans_base_rand);
    luaseq::set_global_function(L, "trans.base.send", trans_base_send);
}

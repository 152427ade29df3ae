/*
 * Converts between native byte buffers and length-prefixed Lua userdata. Pushing copies the count
 * and the bytes into new userdata; get_stream() checks a value's layout and hands out a pointer
 * into it, which to_cstream() uses to fill a stream.
 */
#include "client/StreamUserdata.h"

#include "client/Stream.h"
#include "kite/foundation/Endian.h"
#include "kite/foundation/Log.h"

#include <cstdint>
#include <cstring>

namespace luaseq {

void push_stream(lua_State* L, const void* p, size_t n)
{
    // The limit also keeps n + 4, the userdata's size, within 32 bits.
    if (n > UINT32_MAX - 4u) {
        cpp_log("error", "[seq] stream of %zu bytes is too large\n", n);
        n = 0;
    }
    auto* ud = static_cast<unsigned char*>(lua_newuserdata(L, n + 4));
    uint32_t count = static_cast<uint32_t>(n);
    std::memcpy(ud, &count, 4);
    if (n > 0) {
        std::memcpy(ud + 4, p, n);
    }
}

void push_stream(lua_State* L, const wd::CStream& stream)
{
    push_stream(L, stream.length() > 0 ? stream.at(0) : nullptr, stream.length());
}

bool get_stream(lua_State* L, int idx, const unsigned char** bytes, size_t* n)
{
    if (lua_type(L, idx) != LUA_TUSERDATA) {
        return false;
    }
    if (lua_getmetatable(L, idx) != 0) {
        // lua_getmetatable pushes only when it finds a metatable, so only this path has something
        // to pop.
        lua_pop(L, 1);
        return false;
    }
    size_t size = lua_objlen(L, idx);
    if (size < 4) {
        return false;
    }
    const auto* ud = static_cast<const unsigned char*>(lua_touserdata(L, idx));
    const uint32_t count = kite::readLE32(ud);
    // Subtracting cannot wrap after the size check above. For a userdata of 10 bytes, a count of 6
    // fits and 7 is refused.
    if (count > size - 4) {
        return false;
    }
    *bytes = ud + 4;
    *n = count;
    return true;
}

bool to_cstream(lua_State* L, int idx, wd::CStream& out)
{
    out.clear();
    const unsigned char* bytes = nullptr;
    size_t n = 0;
    if (!get_stream(L, idx, &bytes, &n)) {
        return false;
    }
    out.write(bytes, n);
    return true;
}

} // namespace luaseq

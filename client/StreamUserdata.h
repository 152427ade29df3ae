#pragma once
// The stream form in which binary data crosses between Lua and native code: a
// full userdata, without a metatable, holding a u32 byte count n (little-endian)
// followed by n bytes; its size is n + 4.

#include <cstddef>

#include <lua.hpp>

namespace wd {
class CStream;
}

namespace luaseq {

// Pushes a new stream userdata holding a copy of the n bytes at p. A buffer too
// large for a u32 count is refused with a logged error and an empty stream.
void push_stream(lua_State* L, const void* p, size_t n);
// Pushes all of the stream's bytes, from its start, whatever its cursor.
void push_stream(lua_State* L, const wd::CStream& stream);

// True when the value at idx is a full userdata in the stream form: no
// metatable, at least 4 bytes, and at least 4 + count bytes. Then *bytes points
// at the content (inside the userdata) and *n is the count.
bool get_stream(lua_State* L, int idx, const unsigned char** bytes, size_t* n);

// Copies the stream at idx into out with the cursor at the end; anything that
// is not a stream gives an empty out. Returns whether idx held a stream.
bool to_cstream(lua_State* L, int idx, wd::CStream& out);

} // namespace luaseq

#pragma once
// The global table gl (OpenGL ES 2.0 for scripts); see lua_kite_gl_table.cpp.

#include <lua.hpp>

#include <cstddef>

namespace kite {

// Fills the global table gl (made when missing) with its entries, in order.
void registerGLTable(lua_State* L);

} // namespace kite

#pragma once
// The GL module of the scripts: the class kt.GLNode with its draw handler,
// the table kt.DrawPrimitives and the global table gl. Main thread only.

#include <lua.hpp>

namespace kite {

// kt.GLNode (create, setShaderProgram), then kt.DrawPrimitives inside "kt",
// then the global gl; installs the GL node's draw route.
void registerOpenGLModule(lua_State* L);
// registerScriptDrawHandler and unregisterScriptDrawHandler on kt.GLNode;
// nothing when the class is not registered.
void registerOpenGLManualMethods(lua_State* L);

// The most segments a curve or circle of kt.DrawPrimitives is drawn with;
// larger counts are drawn with this many.
inline constexpr unsigned int kMaxDrawSegments = 4096;

} // namespace kite

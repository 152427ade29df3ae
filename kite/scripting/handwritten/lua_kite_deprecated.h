#pragma once
// The compatibility tables of older scripts: the global classes KTPoint,
// KTRect, KTSize, KTArray and KTString with the matrix-stack functions, and
// the creators that take a KTArray plus the lbind.cast that understands the
// old "KT" type names. Main thread only.

#include <lua.hpp>

namespace kite {

// The global classes and functions (the globals are the current module).
void registerDeprecatedGlobals(lua_State* L);
// The KTArray creators on kt.Animation, kt.Sequence, kt.Menu and
// kt.LayerMultiplex (each falling back to the binding it replaces where the
// form says so) and the replacement lbind.cast. A class that is not
// registered is skipped.
void registerDeprecatedCreators(lua_State* L);

} // namespace kite

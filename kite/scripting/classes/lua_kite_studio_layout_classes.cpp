// The layout reader of "kts": kts.GUIReader.

#include "kite/scripting/classes/lua_kite_classes.h"

#include "kite/editor-content/GUIReader.h"
#include "kite/scripting/host/LuaClassBinding.h"
#include "kite/widgets/Widget.h"

#include <string>

namespace kite {

using kitestudio::GUIReader;

namespace {

using ReaderS = LuaBind<GUIReader, "kts.GUIReader">;

// The root widget; nil when the file gives none.
int readerWidgetFromJsonFile(lua_State* L)
{
    GUIReader* reader = ReaderS::self(L);
    // The receiver and the file name make 2. A call of another shape returns no value at all,
    // while a file without a widget returns an explicit nil. An assignment reads both as nil, but
    // a script that counts the results can tell them apart.
    if (reader == nullptr || lua_gettop(L) != 2 || !lua_isstring(L, 2)) {
        return 0;
    }
    ui::Widget* widget = reader->widgetFromJsonFile(lua_tostring(L, 2));
    if (widget == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    luaPushObject(L, widget);
    return 1;
}

} // namespace

// Registers the reader. widgetFromJsonFile is the one hand-written entry.
int lua_register_kite_GUIReader(lua_State* L)
{
    using S = ReaderS;
    using T = GUIReader;
    static const LuaMethod methods[] = {
        {"widgetFromJsonFile", readerWidgetFromJsonFile, {"(file: string) -> ktui.Widget"}},
        {"getFilePath", S::method<[](T* r) { return r->getFilePath(); }>},
        {"getVersionInteger", S::method<[](T* r, const std::string& version) {
                                  // The engine takes a C string, so the text ends at its first
                                  // zero byte. The pointer belongs to version and holds for the
                                  // duration of this call.
                                  return r->getVersionInteger(version.c_str());
                              }>},
        {"destroyInstance", S::function<[] { T::destroyInstance(); }>},
        {"getInstance", S::function<[] { return T::getInstance(); }>},
    };
    return S::registerClass(L, "kt.Ref", methods);
}

} // namespace kite

// The rich text of "ktui" with its elements (ktui.RichText, ktui.RichElement,
// ktui.RichElementText, ktui.RichElementImage, ktui.RichElementCustomNode)
// and the page view (ktui.PageView).

#include "kite/scripting/classes/lua_kite_classes.h"

#include "kite/scene/Node.h"
#include "kite/scripting/host/LuaClassBinding.h"
#include "kite/widgets/PageView.h"
#include "kite/widgets/RichText.h"

#include <string>

namespace kite {

using ui::Layout;
using ui::PageView;
using ui::RichElement;
using ui::RichElementCustomNode;
using ui::RichElementImage;
using ui::RichElementText;
using ui::RichText;
using Str = const std::string&;

int lua_register_kite_ui_RichElement(lua_State* L)
{
    using S = LuaBind<RichElement, "ktui.RichElement">;
    // The table is static, so it is built on the first call and its address stays valid after the
    // function returns. It has no create entry: a plain element comes from new and gets its values
    // from init.
    static const LuaMethod methods[] = {
        {"init", S::method<[](RichElement* e, int tag, const Color3B& color, uint8_t opacity) {
             return e->init(tag, color, opacity);
         }>},
        {"new", S::function<[] { return luaNew<RichElement>(); }>},
    };
    return S::registerClass(L, "kt.Ref", methods);
}

int lua_register_kite_ui_RichElementText(lua_State* L)
{
    using S = LuaBind<RichElementText, "ktui.RichElementText">;
    using E = RichElementText;
    // init and create take the same six values in the same order. Scripts pass them by position,
    // so a change to one list must be made in the other as well.
    static const LuaMethod methods[] = {
        {"init", S::method<[](E* e, int tag, const Color3B& color, uint8_t opacity, Str text, Str fontName,
                              float fontSize) { return e->init(tag, color, opacity, text, fontName, fontSize); }>},
        {"new", S::function<[] { return luaNew<E>(); }>},
        {"create", S::function<[](int tag, const Color3B& color, uint8_t opacity, Str text, Str fontName,
                                  float fontSize) { return E::create(tag, color, opacity, text, fontName, fontSize); }>},
    };
    return S::registerClass(L, "ktui.RichElement", methods);
}

int lua_register_kite_ui_RichElementImage(lua_State* L)
{
    using S = LuaBind<RichElementImage, "ktui.RichElementImage">;
    using E = RichElementImage;
    static const LuaMethod methods[] = {
        {"init", S::method<[](E* e, int tag, const Color3B& color, uint8_t opacity, Str file) {
             return e->init(tag, color, opacity, file);
         }>},
        {"new", S::function<[] { return luaNew<E>(); }>},
        {"create", S::function<[](int tag, const Color3B& color, uint8_t opacity, Str file) {
             return E::create(tag, color, opacity, file);
         }>},
    };
    return S::registerClass(L, "ktui.RichElement", methods);
}

int lua_register_kite_ui_RichElementCustomNode(lua_State* L)
{
    using S = LuaBind<RichElementCustomNode, "ktui.RichElementCustomNode">;
    using E = RichElementCustomNode;
    // The node is handed on as a plain pointer, and neither lambda retains it. Whatever hold the
    // element needs on it has to be taken inside init or create.
    static const LuaMethod methods[] = {
        {"init", S::method<[](E* e, int tag, const Color3B& color, uint8_t opacity, Node* node) {
             return e->init(tag, color, opacity, node);
         }>},
        {"new", S::function<[] { return luaNew<E>(); }>},
        {"create", S::function<[](int tag, const Color3B& color, uint8_t opacity, Node* node) {
             return E::create(tag, color, opacity, node);
         }>},
    };
    return S::registerClass(L, "ktui.RichElement", methods);
}

int lua_register_kite_ui_RichText(lua_State* L)
{
    using S = LuaBind<RichText, "ktui.RichText">;
    using R = RichText;
    // removeElement needs two typed lambdas because the C++ call is chosen by argument type. For
    // example, a script's removeElement(0) reaches the second lambda, where index is an int
    // variable and so cannot turn into a null pointer, while nil reaches the first one as a null
    // element.
    static const LuaMethod methods[] = {
        {"insertElement", S::method<&R::insertElement>},
        {"setAnchorPoint", S::method<&R::setAnchorPoint>},
        {"pushBackElement", S::method<&R::pushBackElement>},
        {"ignoreContentAdaptWithSize", S::method<&R::ignoreContentAdaptWithSize>},
        {"setVerticalSpace", S::method<&R::setVerticalSpace>},
        {"formatText", S::method<&R::formatText>},
        // An element (or nil) first, else an index.
        {"removeElement", S::method<[](R* r, RichElement* element) { r->removeElement(element); },
                                    [](R* r, int index) { r->removeElement(index); }>},
        {"new", S::function<[] { return createInitialised<R>(); }>},
        {"create", S::function<[] { return R::create(); }>},
    };
    return S::registerClass(L, "ktui.Widget", methods);
}

int lua_register_kite_ui_PageView(lua_State* L)
{
    using S = LuaBind<PageView, "ktui.PageView">;
    using P = PageView;
    // getPages has no trailing return type, so its lambda returns by value and the script sees the
    // pages as they were at the call. The listener lambda never reads its argument: whatever the
    // script passes, a default-constructed callback is set.
    static const LuaMethod methods[] = {
        {"getCurPageIndex", S::method<&P::getCurPageIndex>},
        {"addWidgetToPage", S::method<[](P* p, ui::Widget* widget, long index, bool forceCreate) {
             p->addWidgetToPage(widget, index, forceCreate);
         }>},
        {"getPage", S::method<[](P* p, long index) { return p->getPage(index); }>},
        {"removePage", S::method<&P::removePage>},
        // Scripts listen through addEventListenerPageView; this clears the
        // callable form.
        {"addEventListener", S::method<[](P* p, [[maybe_unused]] LuaUnused callback) { p->addEventListener(P::ccPageViewCallback()); }>},
        {"insertPage", S::method<[](P* p, Layout* page, int index) { p->insertPage(page, index); }>},
        {"scrollToPage", S::method<[](P* p, long index) { p->scrollToPage(index); }>},
        {"removePageAtIndex", S::method<[](P* p, long index) { p->removePageAtIndex(index); }>},
        {"getPages", S::method<[](P* p) { return p->getPages(); }>},
        {"removeAllPages", S::method<&P::removeAllPages>},
        {"addPage", S::method<&P::addPage>},
        {"new", S::function<[] { return createInitialised<P>(); }>},
        {"create", S::function<[] { return P::create(); }>},
        {"createInstance", S::function<[] { return P::createInstance(); }>},
    };
    return S::registerClass(L, "ktui.Layout", methods);
}

} // namespace kite

// The extension classes of the module "kt": kt.Control, kt.TableViewCell,
// kt.ControlButton, kt.ScrollView, kt.TableView and kt.EditBox.

#include "kite/scripting/classes/lua_kite_classes.h"

#include "kite/extensions/Control.h"
#include "kite/extensions/ScrollView.h"
#include "kite/extensions/TableView.h"
#include "kite/foundation/Event.h"
#include "kite/foundation/Touch.h"
#include "kite/scripting/host/LuaClassBinding.h"

namespace kite {

using extension::Control;
using extension::ScrollView;
using extension::TableView;
using extension::TableViewCell;

int lua_register_kite_Control(lua_State* L)
{
    using S = LuaBind<Control, "kt.Control">;
    using C = Control;
    static const LuaMethod methods[] = {
        {"setEnabled", S::method<&C::setEnabled>},
        {"onTouchMoved", S::method<&C::onTouchMoved>},
        {"getState", S::method<[](C* c) { return static_cast<int>(c->getState()); }>},
        {"onTouchEnded", S::method<&C::onTouchEnded>},
        {"sendActionsForControlEvents", S::method<[](C* c, int mask) { c->sendActionsForControlEvents(mask); }>},
        {"setSelected", S::method<&C::setSelected>},
        {"isEnabled", S::method<&C::isEnabled>},
        {"onTouchCancelled", S::method<&C::onTouchCancelled>},
        {"needsLayout", S::method<&C::needsLayout>},
        {"onTouchBegan", S::method<&C::onTouchBegan>},
        {"hasVisibleParents", S::method<&C::hasVisibleParents>},
        {"isSelected", S::method<&C::isSelected>},
        {"isTouchInside", S::method<&C::isTouchInside>},
        {"setHighlighted", S::method<&C::setHighlighted>},
        {"getTouchLocation", S::method<&C::getTouchLocation>},
        {"isHighlighted", S::method<&C::isHighlighted>},
        {"create", S::function<[] { return C::create(); }>},
    };
    return S::registerClass(L, "kt.Layer", methods);
}

int lua_register_kite_TableViewCell(lua_State* L)
{
    using S = LuaBind<TableViewCell, "kt.TableViewCell">;
    using C = TableViewCell;
    static const LuaMethod methods[] = {
        {"reset", S::method<&C::reset>},
        {"getIdx", S::method<[](C* c) { return static_cast<long>(c->getIdx()); }>},
        {"setIdx", S::method<[](C* c, long idx) { c->setIdx(idx); }>},
        {"new", S::function<[] { return luaNew<C>(); }>},
        {"create", S::function<[] { return C::create(); }>},
    };
    return S::registerClass(L, "kt.Node", methods);
}

int lua_register_kite_ScrollView(lua_State* L)
{
    using S = LuaBind<ScrollView, "kt.ScrollView">;
    using V = ScrollView;
    static const LuaMethod methods[] = {
        {"isClippingToBounds", S::method<&V::isClippingToBounds>},
        {"setContainer", S::method<&V::setContainer>},
        {"onTouchEnded", S::method<&V::onTouchEnded>},
        {"setContentOffsetInDuration", S::method<&V::setContentOffsetInDuration>},
        {"setZoomScaleInDuration", S::method<&V::setZoomScaleInDuration>},
        {"setBounceable", S::method<&V::setBounceable>},
        {"getDirection", S::method<[](V* v) { return static_cast<int>(v->getDirection()); }>},
        {"getContainer", S::method<&V::getContainer>},
        {"updateTweenAction", S::method<&V::updateTweenAction>},
        {"getZoomScale", S::method<&V::getZoomScale>},
        {"updateInset", S::method<&V::updateInset>},
        {"initWithViewSize", S::method<[](V* v, const Size& size, Node* container) {
                                           return v->initWithViewSize(size, container);
                                       },
                                       [](V* v, const Size& size) { return v->initWithViewSize(size, nullptr); }>},
        {"pause", S::method<&V::pause>},
        {"setDirection", S::method<[](V* v, int d) { v->setDirection(static_cast<V::Direction>(d)); }>},
        {"init", S::method<[](V* v) { return v->init(); }>},
        {"setContentOffset", S::method<[](V* v, const Vec2& offset, bool animated) {
                                           v->setContentOffset(offset, animated);
                                       },
                                       [](V* v, const Vec2& offset) { v->setContentOffset(offset, false); }>},
        {"isDragging", S::method<&V::isDragging>},
        {"isTouchEnabled", S::method<&V::isTouchEnabled>},
        {"isBounceable", S::method<&V::isBounceable>},
        {"setTouchEnabled", S::method<&V::setTouchEnabled>},
        {"onTouchMoved", S::method<&V::onTouchMoved>},
        {"getContentOffset", S::method<&V::getContentOffset>},
        {"resume", S::method<&V::resume>},
        {"setClippingToBounds", S::method<&V::setClippingToBounds>},
        {"setViewSize", S::method<&V::setViewSize>},
        {"onTouchCancelled", S::method<&V::onTouchCancelled>},
        {"getViewSize", S::method<&V::getViewSize>},
        {"maxContainerOffset", S::method<&V::maxContainerOffset>},
        {"onTouchBegan", S::method<&V::onTouchBegan>},
        {"isTouchMoved", S::method<&V::isTouchMoved>},
        {"isNodeVisible", S::method<&V::isNodeVisible>},
        {"minContainerOffset", S::method<&V::minContainerOffset>},
        {"setZoomScale", S::method<[](V* v, float s) { v->setZoomScale(s); },
                                   [](V* v, float s, bool animated) { v->setZoomScale(s, animated); }>},
        {"new", S::function<[] { return luaNew<V>(); }>},
        {"create", S::function<[](const Size& size, Node* container) { return V::create(size, container); },
                               [](const Size& size) { return V::create(size, nullptr); },
                               [] { return V::create(); }>},
    };
    return S::registerClass(L, "kt.Layer", methods);
}

int lua_register_kite_TableView(lua_State* L)
{
    using S = LuaBind<TableView, "kt.TableView">;
    using T = TableView;
    static const LuaMethod methods[] = {
        {"updateCellAtIndex", S::method<[](T* t, long idx) { t->updateCellAtIndex(idx); }>},
        {"setVerticalFillOrder", S::method<[](T* t, int order) {
                                               t->setVerticalFillOrder(static_cast<T::VerticalFillOrder>(order));
                                           }>},
        {"scrollViewDidZoom", S::method<[](T* t, ScrollView* view) { t->scrollViewDidZoom(view); }>},
        {"_updateContentSize", S::method<&T::_updateContentSize>},
        {"getVerticalFillOrder", S::method<[](T* t) { return static_cast<int>(t->getVerticalFillOrder()); }>},
        {"removeCellAtIndex", S::method<[](T* t, long idx) { t->removeCellAtIndex(idx); }>},
        {"initWithViewSize", S::method<[](T* t, const Size& size, Node* container) {
                                           return t->initWithViewSize(size, container);
                                       },
                                       [](T* t, const Size& size) { return t->initWithViewSize(size, nullptr); }>},
        {"scrollViewDidScroll", S::method<[](T* t, ScrollView* view) { t->scrollViewDidScroll(view); }>},
        {"reloadData", S::method<&T::reloadData>},
        {"insertCellAtIndex", S::method<[](T* t, long idx) { t->insertCellAtIndex(idx); }>},
        {"cellAtIndex", S::method<[](T* t, long idx) { return t->cellAtIndex(idx); }>},
        {"dequeueCell", S::method<&T::dequeueCell>},
        {"new", S::function<[] { return luaNew<T>(); }>},
    };
    return S::registerClass(L, "kt.ScrollView", methods);
}

} // namespace kite

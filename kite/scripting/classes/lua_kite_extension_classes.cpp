// The extension classes of the module "kt": kt.Control, kt.TableViewCell,
// kt.ControlButton, kt.ScrollView, kt.TableView and kt.EditBox.

#include "kite/scripting/classes/lua_kite_classes.h"

#include "kite/extensions/Control.h"
#include "kite/extensions/ControlButton.h"
#include "kite/extensions/EditBox.h"
#include "kite/extensions/ScrollView.h"
#include "kite/extensions/TableView.h"
#include "kite/foundation/Event.h"
#include "kite/foundation/Touch.h"
#include "kite/scene/Scale9Sprite.h"
#include "kite/scene/SpriteFrame.h"
#include "kite/scripting/host/LuaClassBinding.h"

namespace kite {

using extension::Control;
using extension::ControlButton;
using extension::EditBox;
using extension::Scale9Sprite;
using extension::ScrollView;
using extension::TableView;
using extension::TableViewCell;

// Member pointers serve where the C++ signature can be used directly, and lambdas adapt the rest.
// getState hands the state out as a plain integer, the same form the button binding below takes
// for its state arguments. sendActionsForControlEvents takes its event mask as an int, so a script
// can combine several event bits in one number, and nothing is returned to it. The lambda around
// create fixes the call to the form without arguments.
int lua_register_kite_Control(lua_State* L)
{
    using S = LuaBind<Control, "kt.Control">;
    using C = Control;
    // S::method entries receive the bound object as their first parameter, which is why their
    // lambdas start with a C*; S::function entries have no receiver. Putting an entry under the
    // wrong one changes which script argument lands in which parameter.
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
    // The parent class is given by its script name, so the compiler cannot check it against the
    // C++ inheritance. If the base class of Control changes, this string has to be changed by
    // hand.
    return S::registerClass(L, "kt.Layer", methods);
}

// Cell indexes cross the script boundary as long in both directions. That type is 32 bits wide on
// 64-bit Windows and 64 bits on 64-bit Linux and macOS, so the range a script can use depends on
// the platform. setIdx passes the number on as it comes, negative values included. Scripts get two
// ways to make a cell: new goes through the host's luaNew, while create uses the class's own
// factory.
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

// C++ default arguments are not part of a function's type, so a member pointer cannot offer a
// shorter call. Methods with optional arguments therefore list one lambda per accepted form, and
// the forms differ in argument count. The direction travels as an integer: setDirection(1) is cast
// to the V::Direction whose value is 1, and getDirection casts back the same way. pause and resume
// are wrapped so that the form taking a sender is the one bound.
int lua_register_kite_ScrollView(lua_State* L)
{
    using S = LuaBind<ScrollView, "kt.ScrollView">;
    using V = ScrollView;
    static const LuaMethod methods[] = {
        {"isClippingToBounds", S::method<&V::isClippingToBounds>},
        {"setContainer", S::method<&V::setContainer>},
        {"onTouchEnded", S::method<&V::onTouchEnded>},
        {"setContentOffsetInDuration", S::method<&V::setContentOffsetInDuration>},
        {"setZoomScaleInDuration",
         S::method<[](V* v, float scale, float dt) { v->setZoomScaleInDuration(scale, dt); }>},
        {"setBounceable", S::method<&V::setBounceable>},
        {"getDirection", S::method<[](V* v) { return static_cast<int>(v->getDirection()); }>},
        {"getContainer", S::method<&V::getContainer>},
        {"updateTweenAction", S::method<&V::updateTweenAction>},
        {"getZoomScale", S::method<&V::getZoomScale>},
        {"updateInset", S::method<&V::updateInset>},
        {"initWithViewSize", S::method<[](V* v, const Size& size, Node* container) {
                                           // Two arguments give the view a container supplied by
                                           // the script. The one-argument form below passes
                                           // nullptr in its place, so initWithViewSize decides
                                           // what to do without one; the boolean result reaches
                                           // the script in both cases.
                                           return v->initWithViewSize(size, container);
                                       },
                                       [](V* v, const Size& size) { return v->initWithViewSize(size, nullptr); }>},
        {"pause", S::method<[](V* v, Ref* sender) { v->pause(sender); }>},
        {"setDirection", S::method<[](V* v, int direction) { v->setDirection(static_cast<V::Direction>(direction)); }>},
        {"init", S::method<[](V* v) { return v->init(); }>},
        {"setContentOffset", S::method<[](V* v, const Vec2& offset, bool animated) {
                                           // With two arguments the script chooses whether the
                                           // move is animated. The form below fixes the flag to
                                           // false, so setContentOffset(p) and setContentOffset(p,
                                           // false) make the same engine call. setZoomScale is
                                           // handled differently: its one-argument form calls a
                                           // separate one-argument C++ overload and does not
                                           // supply a flag.
                                           v->setContentOffset(offset, animated);
                                       },
                                       [](V* v, const Vec2& offset) { v->setContentOffset(offset, false); }>},
        {"isDragging", S::method<&V::isDragging>},
        {"isTouchEnabled", S::method<&V::isTouchEnabled>},
        {"isBounceable", S::method<&V::isBounceable>},
        {"setTouchEnabled", S::method<&V::setTouchEnabled>},
        {"onTouchMoved", S::method<&V::onTouchMoved>},
        {"getContentOffset", S::method<&V::getContentOffset>},
        {"resume", S::method<[](V* v, Ref* sender) { v->resume(sender); }>},
        {"setClippingToBounds", S::method<&V::setClippingToBounds>},
        {"setViewSize", S::method<&V::setViewSize>},
        {"onTouchCancelled", S::method<&V::onTouchCancelled>},
        {"getViewSize", S::method<&V::getViewSize>},
        {"maxContainerOffset", S::method<&V::maxContainerOffset>},
        {"onTouchBegan", S::method<&V::onTouchBegan>},
        {"isTouchMoved", S::method<&V::isTouchMoved>},
        {"isNodeVisible", S::method<&V::isNodeVisible>},
        {"minContainerOffset", S::method<&V::minContainerOffset>},
        {"setZoomScale", S::method<[](V* v, float zoomScale) { v->setZoomScale(zoomScale); },
                                   [](V* v, float zoomScale, bool animated) { v->setZoomScale(zoomScale, animated); }>},
        {"new", S::function<[] { return luaNew<V>(); }>},
        {"create", S::function<[](const Size& size, Node* container) { return V::create(size, container); },
                               [](const Size& size) { return V::create(size, nullptr); },
                               [] { return V::create(); }>},
    };
    return S::registerClass(L, "kt.Layer", methods);
}

// Adds the table operations on top of the scroll view entries, which are reached through the
// parent named at registration. Row indexes are taken as long, as in the cell binding, so a number
// from getIdx can be handed straight to updateCellAtIndex or removeCellAtIndex. The table lists
// new but no create of its own; with these entries a script makes the object first and then sizes
// it through initWithViewSize.
int lua_register_kite_TableView(lua_State* L)
{
    using S = LuaBind<TableView, "kt.TableView">;
    using T = TableView;
    static const LuaMethod methods[] = {
        {"updateCellAtIndex", S::method<[](T* t, long idx) { t->updateCellAtIndex(idx); }>},
        {"setVerticalFillOrder", S::method<[](T* t, int order) {
                                               // The cast mirrors the one in getVerticalFillOrder,
                                               // so a value read from one table view can be written
                                               // to another unchanged. The integer is not compared
                                               // with the enumerators here.
                                               t->setVerticalFillOrder(static_cast<T::VerticalFillOrder>(order));
                                           }>},
        {"scrollViewDidZoom", S::method<[](T* t, ScrollView* view) { t->scrollViewDidZoom(view); }>},
        {"_updateContentSize", S::method<&T::_updateContentSize>},
        {"getVerticalFillOrder", S::method<[](T* t) { return static_cast<int>(t->getVerticalFillOrder()); }>},
        {"removeCellAtIndex", S::method<[](T* t, long idx) { t->removeCellAtIndex(idx); }>},
        {"initWithViewSize", S::method<[](T* t, const Size& size, Node* container) {
                                           // The receiver is a T*, so the call is looked up in
                                           // TableView before its base classes. That is why the
                                           // entry is repeated here even though the scroll view
                                           // table has one of the same name.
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
    // Naming the scroll view as parent is what lets a table view answer to methods such as
    // setDirection and setContentOffset, which have no entry above.
    return S::registerClass(L, "kt.ScrollView", methods);
}

// Most of the lambdas exist to turn a script integer into Control::State. Setters take the value
// first and the state last; getters take just the state. Because the control binding returns its
// state as an integer too, a script can pass the result of getState to getTitleForState: a state
// of 1 goes out as 1 and is cast back to the same enumerator. The cast itself does no range check.
// Entries such as setEnabled and needsLayout repeat names from the parent table so that they are
// bound through ControlButton.
int lua_register_kite_ControlButton(lua_State* L)
{
    using S = LuaBind<ControlButton, "kt.ControlButton">;
    using B = ControlButton;
    using St = Control::State;
    static const LuaMethod methods[] = {
        {"isPushed", S::method<&B::isPushed>},
        {"setSelected", S::method<&B::setSelected>},
        {"setTitleLabelForState", S::method<[](B* b, Node* label, int state) {
                                                // The label is accepted as a plain Node, so the
                                                // binding does not tie scripts to one label class.
                                                // The state stays the second argument, as in the
                                                // other setters.
                                                b->setTitleLabelForState(label, static_cast<St>(state));
                                            }>},
        {"setAdjustBackgroundImage", S::method<&B::setAdjustBackgroundImage>},
        {"setHighlighted", S::method<&B::setHighlighted>},
        {"setZoomOnTouchDown", S::method<&B::setZoomOnTouchDown>},
        {"setTitleForState", S::method<[](B* b, const std::string& title, int state) {
                                           b->setTitleForState(title, static_cast<St>(state));
                                       }>},
        {"setLabelAnchorPoint", S::method<&B::setLabelAnchorPoint>},
        {"getLabelAnchorPoint", S::method<&B::getLabelAnchorPoint>},
        {"getTitleTTFSizeForState", S::method<[](B* b, int state) {
                                                  // The state is the only argument, and the size comes
                                                  // back as the C++ method returns it. Its setter
                                                  // below takes the size as a float, so fractional
                                                  // sizes survive the conversion from a script number.
                                                  return b->getTitleTTFSizeForState(static_cast<St>(state));
                                              }>},
        {"setTitleTTFForState", S::method<[](B* b, const std::string& font, int state) {
                                              b->setTitleTTFForState(font, static_cast<St>(state));
                                          }>},
        {"setTitleTTFSizeForState", S::method<[](B* b, float size, int state) {
                                                  // Both arguments are numbers, so their order matters
                                                  // more than in the neighbouring setters: (24, 1)
                                                  // means size 24 for state 1, while (1, 24) would
                                                  // also convert and ask for size 1 in state 24.
                                                  b->setTitleTTFSizeForState(size, static_cast<St>(state));
                                              }>},
        {"setTitleLabel", S::method<&B::setTitleLabel>},
        {"setPreferredSize", S::method<&B::setPreferredSize>},
        {"getCurrentTitleColor", S::method<&B::getCurrentTitleColor>},
        {"setEnabled", S::method<&B::setEnabled>},
        {"getBackgroundSpriteForState", S::method<[](B* b, int state) {
                                                      return b->getBackgroundSpriteForState(static_cast<St>(state));
                                                  }>},
        {"getHorizontalOrigin", S::method<&B::getHorizontalOrigin>},
        {"needsLayout", S::method<&B::needsLayout>},
        {"getCurrentTitle", S::method<[](B* b) { return b->getCurrentTitle(); }>},
        {"getScaleRatio", S::method<&B::getScaleRatio>},
        {"getTitleTTFForState", S::method<[](B* b, int state) {
                                              return b->getTitleTTFForState(static_cast<St>(state));
                                          }>},
        {"getBackgroundSprite", S::method<&B::getBackgroundSprite>},
        {"getTitleColorForState", S::method<[](B* b, int state) {
                                                return b->getTitleColorForState(static_cast<St>(state));
                                            }>},
        {"setTitleColorForState", S::method<[](B* b, const Color3B& color, int state) {
                                                b->setTitleColorForState(color, static_cast<St>(state));
                                            }>},
        {"doesAdjustBackgroundImage", S::method<&B::doesAdjustBackgroundImage>},
        {"setBackgroundSpriteFrameForState", S::method<[](B* b, SpriteFrame* frame, int state) {
                                                           // Takes a sprite frame, whereas
                                                           // setBackgroundSpriteForState takes a ready
                                                           // Scale9Sprite. They have separate script names, so
                                                           // the choice between them does not depend on
                                                           // inspecting the argument's type.
                                                           b->setBackgroundSpriteFrameForState(frame,
                                                                                               static_cast<St>(state));
                                                       }>},
        {"setBackgroundSpriteForState", S::method<[](B* b, Scale9Sprite* sprite, int state) {
                                                      b->setBackgroundSpriteForState(sprite, static_cast<St>(state));
                                                  }>},
        {"setScaleRatio", S::method<&B::setScaleRatio>},
        {"setBackgroundSprite", S::method<&B::setBackgroundSprite>},
        {"getTitleLabel", S::method<&B::getTitleLabel>},
        {"getPreferredSize", S::method<&B::getPreferredSize>},
        {"getVerticalMargin", S::method<&B::getVerticalMargin>},
        {"getTitleLabelForState", S::method<[](B* b, int state) {
                                                return b->getTitleLabelForState(static_cast<St>(state));
                                            }>},
        {"setMargins", S::method<&B::setMargins>},
        {"setTitleBMFontForState", S::method<[](B* b, const std::string& file, int state) {
                                                 // The string here names a bitmap font file, unlike
                                                 // setTitleTTFForState, where it names a TrueType
                                                 // font. Both setters keep their own getter, so a
                                                 // script has to ask through the one that matches the
                                                 // kind it set.
                                                 b->setTitleBMFontForState(file, static_cast<St>(state));
                                             }>},
        {"getTitleBMFontForState", S::method<[](B* b, int state) {
                                                 return b->getTitleBMFontForState(static_cast<St>(state));
                                             }>},
        {"getZoomOnTouchDown", S::method<&B::getZoomOnTouchDown>},
        {"getTitleForState", S::method<[](B* b, int state) { return b->getTitleForState(static_cast<St>(state)); }>},
        {"create", S::function<[] { return B::create(); },
                               [](Scale9Sprite* background) { return B::create(background); },
                               [](Node* label, Scale9Sprite* background) { return B::create(label, background); },
                               [](const std::string& title, const std::string& font, float size) {
                                   // The four forms of create take zero, one, two and three
                                   // arguments, so the count alone tells them apart. A new form
                                   // with one of these counts would have to be distinguished by
                                   // argument type instead. With two arguments the label comes
                                   // before the background; with three the order is title, font,
                                   // size.
                                   return B::create(title, font, size);
                               }>},
    };
    return S::registerClass(L, "kt.Control", methods);
}

// The edit box works with C strings while the script side works with std::string, and the lambdas
// bridge the two. Incoming text is passed as c_str(), which is valid only while the call runs, so
// the callee must copy whatever it keeps. Reading as a C string also ends the text at its first
// zero byte: a script string of "ab", a zero byte and "cd" arrives as "ab". Outgoing text is
// copied into a std::string, which needs a non-null pointer from getText and getPlaceHolder.
int lua_register_kite_EditBox(lua_State* L)
{
    using S = LuaBind<EditBox, "kt.EditBox">;
    using E = EditBox;
    static const LuaMethod methods[] = {
        {"getText", S::method<[](E* e) { return std::string(e->getText()); }>},
        {"setPlaceholderFontName", S::method<[](E* e, const std::string& fontName) { e->setPlaceholderFontName(fontName.c_str()); }>},
        {"getPlaceHolder", S::method<[](E* e) { return std::string(e->getPlaceHolder()); }>},
        {"setFontName", S::method<[](E* e, const std::string& fontName) { e->setFontName(fontName.c_str()); }>},
        {"setPlaceholderFontSize", S::method<&E::setPlaceholderFontSize>},
        {"setInputMode", S::method<&E::setInputMode>},
        {"setPlaceholderFontColor", S::method<&E::setPlaceholderFontColor>},
        {"setFontColor", S::method<&E::setFontColor>},
        {"setPlaceholderFont", S::method<[](E* e, const std::string& fontName, int size) {
                                             // Sets font name and size in one call, with the size
                                             // as an int here and in setFont. The argument order
                                             // is name, then size.
                                             e->setPlaceholderFont(fontName.c_str(), size);
                                         }>},
        {"setFontSize", S::method<&E::setFontSize>},
        {"initWithSizeAndBackgroundSprite", S::method<&E::initWithSizeAndBackgroundSprite>},
        {"setPlaceHolder", S::method<[](E* e, const std::string& text) { e->setPlaceHolder(text.c_str()); }>},
        {"setReturnType", S::method<&E::setReturnType>},
        {"setInputFlag", S::method<&E::setInputFlag>},
        {"getMaxLength", S::method<&E::getMaxLength>},
        {"setText", S::method<[](E* e, const std::string& text) { e->setText(text.c_str()); }>},
        {"setMaxLength", S::method<&E::setMaxLength>},
        {"setTextHorizontalAlignment", S::method<&E::setTextHorizontalAlignment>},
        {"setFont", S::method<[](E* e, const std::string& fontName, int size) { e->setFont(fontName.c_str(), size); }>},
        {"new", S::function<[] { return luaNew<E>(); }>},
        {"create", S::function<[](const Size& size, Scale9Sprite* normal) { return E::create(size, normal); },
                               [](const Size& size, Scale9Sprite* normal, Scale9Sprite* pressed) {
                                   // The sprites are positional: normal, then pressed, then
                                   // disabled. A script that wants a disabled sprite must
                                   // therefore also fill the pressed position. Each shorter form
                                   // calls E::create with just the arguments given, so the values
                                   // for the omitted sprites come from the C++ side and are not
                                   // repeated in this table.
                                   return E::create(size, normal, pressed);
                               },
                               [](const Size& size, Scale9Sprite* normal, Scale9Sprite* pressed,
                                  Scale9Sprite* disabled) { return E::create(size, normal, pressed, disabled); }>},
    };
    // The parent is the button class, so an edit box also reaches the button entries, and through
    // them those of the control. A name added to this table that already exists there would be the
    // edit box's own version.
    return S::registerClass(L, "kt.ControlButton", methods);
}

} // namespace kite

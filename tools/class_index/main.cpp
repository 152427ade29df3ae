// kite-class-index: writes the index of the script classes (docs/classes.md)
// from the registrations themselves. It makes a Lua state with every module
// registration the client runs, notes each class as it is registered (its
// base and its methods with the forms each takes) and each set of
// hand-written methods added to it, and writes them per module table, the
// methods sorted by name, after the numbers scripts pass and receive (event
// kinds, listener events, enumerations), which it reads from the engine's
// own enumerations. Every argument of a form is shown as "name: kind": the
// kinds come from the registrations, the names of a generated binding's
// arguments from its sources (source_names.h), and a hand-written entry
// states both.
//
//   kite-class-index FILE     writes the index to FILE ("-": standard output)
//
// Exit status 0; 1 when the file cannot be written, a registered method
// states no forms (a hand-written binding must describe them in its entry),
// or a form leaves an argument unnamed (the message says which and why).

#include "kite/director/Application.h"
#include "kite/editor-content/ArmatureAnimation.h"
#include "kite/extensions/Control.h"
#include "kite/extensions/ScrollView.h"
#include "kite/foundation/EventKeyboard.h"
#include "kite/foundation/FontDefinition.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/MatrixStack.h"
#include "kite/foundation/Ref.h"
#include "kite/foundation/Types.h"
#include "kite/scene/ProgressTimer.h"
#include "kite/scripting/handwritten/lua_kite_registration.h"
#include "kite/scripting/host/LuaClassBinding.h"
#include "kite/scripting/host/LuaScriptHandlerMgr.h"
#include "kite/scripting/host/LuaStack.h"
#include "kite/view/GLViewProtocol.h"
#include "kite/widgets/CheckBox.h"
#include "kite/widgets/Layout.h"
#include "kite/widgets/LayoutParameter.h"
#include "kite/widgets/ListView.h"
#include "kite/widgets/LoadingBar.h"
#include "kite/widgets/PageView.h"
#include "kite/widgets/Slider.h"
#include "kite/widgets/TextField.h"
#include "kite/widgets/UIScrollView.h"
#include "kite/widgets/Widget.h"
#include "source_names.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using kite::LuaForms;
using HandlerType = kite::ScriptHandlerMgr::HandlerType;

struct MethodEntry {
    std::string name;
    LuaForms forms;
    bool handWritten = false;
    std::string before;  // forms a later entry tries before these, one a line
};

struct ClassEntry {
    std::string type;
    std::string base;
    std::vector<MethodEntry> methods;
};

std::vector<ClassEntry>& classes()
{
    static std::vector<ClassEntry> entries;
    return entries;
}

// A later method of the same name replaces the earlier one, as in the class
// table; one whose forms begin with a "+" line wraps it, trying its own forms
// first.
void addMethod(ClassEntry& entry, const kite::LuaMethod& method, bool handWritten)
{
    const std::string text = method.forms.text != nullptr ? method.forms.text : "";
    const bool wraps = text.rfind("+\n", 0) == 0;
    MethodEntry added{method.name, method.forms, handWritten, {}};
    for (MethodEntry& present : entry.methods) {
        if (present.name != method.name) {
            continue;
        }
        if (wraps) {
            present.before = text.substr(2) + (present.before.empty() ? "" : "\n" + present.before);
            present.handWritten = present.handWritten || handWritten;
        } else {
            present = added;
        }
        return;
    }
    if (wraps) {  // nothing to wrap: its own forms only
        added.before = text.substr(2);
        added.forms = LuaForms{nullptr, method.forms.onClass, nullptr};
    }
    entry.methods.push_back(added);
}

void observe(const char* type, const char* base, std::span<const kite::LuaMethod> methods)
{
    std::vector<ClassEntry>& all = classes();
    if (base != nullptr) {
        ClassEntry entry{type, base, {}};
        for (const kite::LuaMethod& m : methods) {
            addMethod(entry, m, false);
        }
        all.push_back(std::move(entry));
        return;
    }
    for (ClassEntry& entry : all) {
        if (entry.type == type) {
            for (const kite::LuaMethod& m : methods) {
                addMethod(entry, m, true);
            }
            return;
        }
    }
}

// The forms of a method, one a line; empty when it states none.
std::string formsOf(const MethodEntry& method)
{
    std::string own;
    if (method.forms.derive != nullptr) {
        own = method.forms.derive();
    } else if (method.forms.text != nullptr) {
        own = method.forms.text;
    }
    if (method.before.empty()) {
        return own;
    }
    return own.empty() ? method.before : method.before + "\n" + own;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

// The module table of a script type: the part before its first dot.
std::string moduleOf(const std::string& type)
{
    const size_t dot = type.find('.');
    return dot == std::string::npos ? std::string() : type.substr(0, dot);
}

// ---- numbers -------------------------------------------------------------------------

struct Row {
    std::string value;
    std::string name;
    std::string meaning;
};

struct Table {
    std::string title;
    std::string text;  // what passes or receives the numbers
    std::vector<Row> rows;
    std::string heading = "number";
};

template <class E>
std::string num(E value)
{
    return std::to_string(static_cast<long long>(value));
}

void writeTable(std::ostringstream& out, const Table& table)
{
    bool named = false;
    for (const Row& row : table.rows) {
        named = named || !row.name.empty();
    }
    out << "\n### " << table.title << "\n\n" << table.text << "\n\n| " << table.heading
        << (named ? " | name | meaning |\n|---|---|---|\n" : " | meaning |\n|---|---|\n");
    for (const Row& row : table.rows) {
        out << "| " << row.value << " | ";
        if (named) {
            out << (row.name.empty() ? std::string() : "`" + row.name + "`") << " | ";
        }
        out << row.meaning << " |\n";
    }
}

std::vector<Table> eventTables()
{
    using W = kite::ui::Widget;
    using CB = kite::ui::CheckBox;
    using SL = kite::ui::Slider;
    using SV = kite::ui::ScrollView;
    using LV = kite::ui::ListView;
    using PV = kite::ui::PageView;
    using TF = kite::ui::TextField;
    using C = kite::extension::Control;
    const auto scrollKind = [](HandlerType kind) {
        return std::to_string(static_cast<int>(kind) - static_cast<int>(HandlerType::SCROLLVIEW_SCROLL));
    };
    std::vector<Table> tables;
    tables.push_back({"Widget touch events",
                      "`ktui.Widget`'s `addTouchEventListener(function)` (buttons, images, any widget with touch "
                      "enabled) calls the function with `(sender, eventType)`:",
                      {{num(W::TouchEventType::BEGAN), "BEGAN", "the touch went down on the widget"},
                       {num(W::TouchEventType::MOVED), "MOVED", "the touch moved"},
                       {num(W::TouchEventType::ENDED), "ENDED", "the touch was released (on the widget: a tap)"},
                       {num(W::TouchEventType::CANCELED), "CANCELED",
                        "the touch was cancelled, or released away from the widget"}}});
    tables.push_back({"Check box events",
                      "`ktui.CheckBox`'s `addEventListenerCheckBox(function)`: `(sender, eventType)`:",
                      {{num(CB::EventType::SELECTED), "SELECTED", "the box became selected"},
                       {num(CB::EventType::UNSELECTED), "UNSELECTED", "the box became unselected"}}});
    tables.push_back({"Slider events", "`ktui.Slider`'s `addEventListenerSlider(function)`: `(sender, eventType)`:",
                      {{num(SL::EventType::ON_PERCENTAGE_CHANGED), "ON_PERCENTAGE_CHANGED",
                        "the percent changed (`getPercent`)"}}});
    tables.push_back(
        {"Scroll view events",
         "`ktui.ScrollView`'s `addEventListenerScrollView(function)` (also the list view's): `(sender, eventType)`:",
         {{num(SV::EventType::SCROLL_TO_TOP), "SCROLL_TO_TOP", "the content's top edge reached the top limit"},
          {num(SV::EventType::SCROLL_TO_BOTTOM), "SCROLL_TO_BOTTOM",
           "the content's bottom edge reached the bottom limit"},
          {num(SV::EventType::SCROLL_TO_LEFT), "SCROLL_TO_LEFT", "the content's left edge reached the left limit"},
          {num(SV::EventType::SCROLL_TO_RIGHT), "SCROLL_TO_RIGHT", "the content's right edge reached the right limit"},
          {num(SV::EventType::SCROLLING), "SCROLLING", "the content moved (every step of a scroll)"},
          {num(SV::EventType::BOUNCE_TOP), "BOUNCE_TOP", "a bounce landed the top edge on the view's top"},
          {num(SV::EventType::BOUNCE_BOTTOM), "BOUNCE_BOTTOM", "a bounce landed the bottom edge on the view's bottom"},
          {num(SV::EventType::BOUNCE_LEFT), "BOUNCE_LEFT", "a bounce landed the left edge on the view's left"},
          {num(SV::EventType::BOUNCE_RIGHT), "BOUNCE_RIGHT", "a bounce landed the right edge on the view's right"}}});
    tables.push_back({"List view events",
                      "`ktui.ListView`'s `addEventListenerListView(function)`: `(sender, eventType)`; "
                      "`getCurSelectedIndex` gives the item (0 before any item was selected, as for the first "
                      "item):",
                      {{num(LV::EventType::ON_SELECTED_ITEM_START), "ON_SELECTED_ITEM_START",
                        "item selection starts (a touch went down on an item)"},
                       {num(LV::EventType::ON_SELECTED_ITEM_END), "ON_SELECTED_ITEM_END",
                        "item selection ends (the touch was released or cancelled)"}}});
    tables.push_back({"Page view events",
                      "`ktui.PageView`'s `addEventListenerPageView(function)`: `(sender, eventType)`; "
                      "`getCurPageIndex` gives the page:",
                      {{num(PV::EventType::TURNING), "TURNING", "a turn to a page (or the spring back) ended"}}});
    tables.push_back({"Text field events",
                      "`ktui.TextField`'s `addEventListenerTextField(function)`: `(sender, eventType)`:",
                      {{num(TF::EventType::ATTACH_WITH_IME), "ATTACH_WITH_IME", "the field took the keyboard"},
                       {num(TF::EventType::DETACH_WITH_IME), "DETACH_WITH_IME", "the field gave the keyboard up"},
                       {num(TF::EventType::INSERT_TEXT), "INSERT_TEXT", "text was typed into the field"},
                       {num(TF::EventType::DELETE_BACKWARD), "DELETE_BACKWARD", "a character was deleted"}}});
    tables.push_back(
        {"Control events (push button, edit box)",
         "`kt.Control`'s `registerControlEventHandler(function, mask)` and `unregisterControlEventHandler(mask)` take "
         "a mask of these bits (added together); the function is called with `(sender, mask)` for each bit of an "
         "event that it was registered for. Each bit is handler kind 7 + its bit index (see *Handler kinds*):",
         {{num(C::EventType::TOUCH_DOWN), "TOUCH_DOWN", "a touch went down on the control"},
          {num(C::EventType::DRAG_INSIDE), "DRAG_INSIDE", "the touch moved inside the control"},
          {num(C::EventType::DRAG_OUTSIDE), "DRAG_OUTSIDE", "the touch moved outside the control"},
          {num(C::EventType::DRAG_ENTER), "DRAG_ENTER", "the touch moved into the control"},
          {num(C::EventType::DRAG_EXIT), "DRAG_EXIT", "the touch moved out of the control"},
          {num(C::EventType::TOUCH_UP_INSIDE), "TOUCH_UP_INSIDE", "the touch was released inside (a tap)"},
          {num(C::EventType::TOUCH_UP_OUTSIDE), "TOUCH_UP_OUTSIDE", "the touch was released outside"},
          {num(C::EventType::TOUCH_CANCEL), "TOUCH_CANCEL", "the touch was cancelled"},
          {num(C::EventType::VALUE_CHANGED), "VALUE_CHANGED", "the control's value changed"}}});
    Table editBox{"Edit box events",
                  "`kt.EditBox`'s `registerScriptEditBoxHandler(function)` calls the function with "
                  "`(eventName, sender)`; the events are names, not numbers:",
                  {{"`\"began\"`", "", "editing started (the box took the keyboard)"},
                   {"`\"changed\"`", "", "the text changed"},
                   {"`\"ended\"`", "", "editing ended"},
                   {"`\"return\"`", "", "after `\"ended\"`, when editing ended with the return key"}},
                  "event"};
    tables.push_back(std::move(editBox));
    tables.push_back(
        {"Extension scroll view and table view events",
         "`kt.ScrollView`'s and `kt.TableView`'s `registerScriptHandler(function, kind)` and "
         "`unregisterScriptHandler(kind)` take these numbers (handler kind minus " +
             num(HandlerType::SCROLLVIEW_SCROLL) +
             "). A scroll view calls `setDelegate()` first; a table view is made with `kt.TableView:create(size)`:",
         {{scrollKind(HandlerType::SCROLLVIEW_SCROLL), "SCROLLVIEW_SCROLL", "the view scrolled: `(view)`"},
          {scrollKind(HandlerType::SCROLLVIEW_ZOOM), "SCROLLVIEW_ZOOM", "the view zoomed: `(view)`"},
          {scrollKind(HandlerType::TABLECELL_TOUCHED), "TABLECELL_TOUCHED", "a cell was tapped: `(table, cell)`"},
          {scrollKind(HandlerType::TABLECELL_HIGHLIGHT), "TABLECELL_HIGHLIGHT",
           "a cell is pressed: `(table, cell)`"},
          {scrollKind(HandlerType::TABLECELL_UNHIGHLIGHT), "TABLECELL_UNHIGHLIGHT",
           "a cell is no longer pressed: `(table, cell)`"},
          {scrollKind(HandlerType::TABLECELL_WILL_RECYCLE), "TABLECELL_WILL_RECYCLE",
           "a cell leaves the view for reuse: `(table, cell)`"},
          {scrollKind(HandlerType::TABLECELL_SIZE_FOR_INDEX), "TABLECELL_SIZE_FOR_INDEX",
           "asks a cell's size: `(table, index)` returns width, height"},
          {scrollKind(HandlerType::TABLECELL_AT_INDEX), "TABLECELL_AT_INDEX",
           "asks for the cell at an index: `(table, index)` returns a `kt.TableViewCell`"},
          {scrollKind(HandlerType::TABLEVIEW_NUMS_OF_CELLS), "TABLEVIEW_NUMS_OF_CELLS",
           "asks the number of cells: `(table)` returns a number"}}});
    tables.push_back(
        {"Armature movement events",
         "`kts.ArmatureAnimation`'s `setMovementEventCallFunc(function)` calls the function with "
         "`(armature, movementType, movementID)`; `setFrameEventCallFunc(function)` with "
         "`(bone, frameEventName, originFrameIndex, currentFrameIndex)`:",
         {{num(kitestudio::MovementEventType::Start), "Start", "a movement started"},
          {num(kitestudio::MovementEventType::Complete), "Complete", "a movement that does not loop ended"},
          {num(kitestudio::MovementEventType::LoopComplete), "LoopComplete", "a looping movement ended a loop"}}});
    return tables;
}

std::vector<Table> inputTables()
{
    using K = kite::EventKeyboard::KeyCode;
    std::vector<Table> tables;
    tables.push_back(
        {"Touch events",
         "`kt.EventListenerTouchOneByOne` and `kt.EventListenerTouchAllAtOnce` take these kinds in "
         "`registerScriptHandler(function, kind)`. One by one, the function gets `(touch, event)` and returns true "
         "from began to claim the touch; all at once, `(touches, event)`. A layer's own "
         "`registerScriptTouchHandler(function)` gets the phase as a string instead (`\"began\"`, `\"moved\"`, "
         "`\"ended\"`, `\"cancelled\"`) with `(phase, x, y)`, or `(phase, {x1, y1, id1, ...})` for multi-touch.",
         {{num(HandlerType::EVENT_TOUCH_BEGAN), "EVENT_TOUCH_BEGAN", "one touch: it went down"},
          {num(HandlerType::EVENT_TOUCH_MOVED), "EVENT_TOUCH_MOVED", "one touch: it moved"},
          {num(HandlerType::EVENT_TOUCH_ENDED), "EVENT_TOUCH_ENDED", "one touch: it was released"},
          {num(HandlerType::EVENT_TOUCH_CANCELLED), "EVENT_TOUCH_CANCELLED", "one touch: it was cancelled"},
          {num(HandlerType::EVENT_TOUCHES_BEGAN), "EVENT_TOUCHES_BEGAN", "all at once: touches went down"},
          {num(HandlerType::EVENT_TOUCHES_MOVED), "EVENT_TOUCHES_MOVED", "all at once: touches moved"},
          {num(HandlerType::EVENT_TOUCHES_ENDED), "EVENT_TOUCHES_ENDED", "all at once: touches were released"},
          {num(HandlerType::EVENT_TOUCHES_CANCELLED), "EVENT_TOUCHES_CANCELLED",
           "all at once: touches were cancelled"}}});
    tables.push_back(
        {"Keyboard events",
         "`kt.EventListenerKeyboard` takes these kinds in `registerScriptHandler(function, kind)`; the function gets "
         "`(keyCode, event)` with a key code of the next table. A layer's `registerScriptKeypadHandler` function "
         "gets `\"backClicked\"` "
         "for `KEY_BACK` and `\"menuClicked\"` for `KEY_MENU`.",
         {{num(HandlerType::EVENT_KEYBOARD_PRESSED), "EVENT_KEYBOARD_PRESSED", "a key went down"},
          {num(HandlerType::EVENT_KEYBOARD_RELEASED), "EVENT_KEYBOARD_RELEASED", "a key went up"}}});
    Table keys{"Key codes", "What a keyboard handler receives as `keyCode`:", {}};
    const std::pair<K, const char*> named[] = {
        {K::KEY_NONE, "KEY_NONE"},           {K::KEY_ESCAPE, "KEY_ESCAPE"},
        {K::KEY_TAB, "KEY_TAB"},             {K::KEY_RETURN, "KEY_RETURN"},
        {K::KEY_BACKSPACE, "KEY_BACKSPACE"}, {K::KEY_SPACE, "KEY_SPACE"},
        {K::KEY_DELETE, "KEY_DELETE"},       {K::KEY_BACK, "KEY_BACK"},
        {K::KEY_INSERT, "KEY_INSERT"},       {K::KEY_HOME, "KEY_HOME"},
        {K::KEY_END, "KEY_END"},             {K::KEY_PG_UP, "KEY_PG_UP"},
        {K::KEY_PG_DOWN, "KEY_PG_DOWN"},     {K::KEY_SHIFT, "KEY_SHIFT"},
        {K::KEY_CTRL, "KEY_CTRL"},           {K::KEY_MENU, "KEY_MENU"},
        {K::KEY_ALT, "KEY_ALT"},             {K::KEY_LEFT_ARROW, "KEY_LEFT_ARROW"},
        {K::KEY_RIGHT_ARROW, "KEY_RIGHT_ARROW"}, {K::KEY_UP_ARROW, "KEY_UP_ARROW"},
        {K::KEY_DOWN_ARROW, "KEY_DOWN_ARROW"},
    };
    for (const auto& [code, name] : named) {
        keys.rows.push_back({num(code), name, ""});
    }
    keys.rows.push_back({num(K::KEY_F1), "KEY_F1` to `KEY_F12", "function keys F1 to F12: " +
                                                                  num(K::KEY_F1) + " to " +
                                                                  num(K::KEY_F12)});
    keys.rows.push_back({num(K::KEY_0), "KEY_0` to `KEY_9", "digits 0 to 9: " + num(K::KEY_0) +
                                                              " to " + num(K::KEY_9)});
    keys.rows.push_back({num(K::KEY_A), "KEY_A` to `KEY_Z", "letters A to Z: " + num(K::KEY_A) +
                                                              " to " + num(K::KEY_Z)});
    tables.push_back(std::move(keys));

    Table kinds{"Handler kinds",
                "Every handler kind, as `ScriptHandlerMgr` numbers them; the listener classes and the views above "
                "take some of them directly.",
                {}};
#define KIND(k) HandlerType::k, #k
    const std::tuple<HandlerType, const char*, const char*> all[] = {
        {KIND(NODE), "a node's `registerScriptHandler`: `\"enter\"`, `\"exit\"`, `\"enterTransitionFinish\"`, "
                            "`\"exitTransitionStart\"`, `\"cleanup\"`"},
        {KIND(MENU_CLICKED), "a menu item's `registerScriptTapHandler`: `(tag, item)`"},
        {KIND(CALLFUNC), "a `kt.CallFunc` action's function: `(target)`"},
        {KIND(SCHEDULE), "a scheduled function: `(dt)`"},
        {KIND(TOUCHES), "a layer's `registerScriptTouchHandler`"},
        {KIND(KEYPAD), "a layer's `registerScriptKeypadHandler`: `\"backClicked\"` or `\"menuClicked\"`"},
        {KIND(ACCELEROMETER), "a layer's `registerScriptAccelerateHandler`: `(x, y, z, timestamp)`"},
        {KIND(CONTROL_TOUCH_DOWN), "control event touch down"},
        {KIND(CONTROL_DRAG_INSIDE), "control event drag inside"},
        {KIND(CONTROL_DRAG_OUTSIDE), "control event drag outside"},
        {KIND(CONTROL_DRAG_ENTER), "control event drag enter"},
        {KIND(CONTROL_DRAG_EXIT), "control event drag exit"},
        {KIND(CONTROL_TOUCH_UP_INSIDE), "control event touch up inside"},
        {KIND(CONTROL_TOUCH_UP_OUTSIDE), "control event touch up outside"},
        {KIND(CONTROL_TOUCH_CANCEL), "control event touch cancel"},
        {KIND(CONTROL_VALUE_CHANGED), "control event value changed"},
        {KIND(GL_NODE_DRAW), "a `kt.GLNode`'s `registerScriptDrawHandler`"},
        {KIND(SCROLLVIEW_SCROLL), "extension scroll view: scrolled"},
        {KIND(SCROLLVIEW_ZOOM), "extension scroll view: zoomed"},
        {KIND(TABLECELL_TOUCHED), "table view: cell tapped"},
        {KIND(TABLECELL_HIGHLIGHT), "table view: cell pressed"},
        {KIND(TABLECELL_UNHIGHLIGHT), "table view: cell released"},
        {KIND(TABLECELL_WILL_RECYCLE), "table view: cell recycled"},
        {KIND(TABLECELL_SIZE_FOR_INDEX), "table view: cell size asked"},
        {KIND(TABLECELL_AT_INDEX), "table view: cell asked"},
        {KIND(TABLEVIEW_NUMS_OF_CELLS), "table view: cell count asked"},
        {KIND(STUDIO_EVENT_LISTENER), "a widget listener entry (`addTouchEventListener` and the others)"},
        {KIND(ARMATURE_EVENT), "an armature's movement or frame event"},
        {KIND(EVENT_ACC), "`kt.EventListenerAcceleration`"},
        {KIND(EVENT_CUSTOM), "`kt.EventListenerCustom`"},
        {KIND(EVENT_KEYBOARD_PRESSED), "keyboard: pressed"},
        {KIND(EVENT_KEYBOARD_RELEASED), "keyboard: released"},
        {KIND(EVENT_TOUCH_BEGAN), "one touch: began"},
        {KIND(EVENT_TOUCH_MOVED), "one touch: moved"},
        {KIND(EVENT_TOUCH_ENDED), "one touch: ended"},
        {KIND(EVENT_TOUCH_CANCELLED), "one touch: cancelled"},
        {KIND(EVENT_TOUCHES_BEGAN), "all at once: began"},
        {KIND(EVENT_TOUCHES_MOVED), "all at once: moved"},
        {KIND(EVENT_TOUCHES_ENDED), "all at once: ended"},
        {KIND(EVENT_TOUCHES_CANCELLED), "all at once: cancelled"},
        {KIND(EVENT_MOUSE_DOWN), "`kt.EventListenerMouse`: button down"},
        {KIND(EVENT_MOUSE_UP), "`kt.EventListenerMouse`: button up"},
        {KIND(EVENT_MOUSE_MOVE), "`kt.EventListenerMouse`: moved"},
        {KIND(EVENT_MOUSE_SCROLL), "`kt.EventListenerMouse`: wheel"},
        {KIND(EVENT_CUSTOM_BEGAN), "the first kind `ScriptHandlerMgr` hands out for custom handlers"},
    };
#undef KIND
    for (const auto& [kind, name, meaning] : all) {
        kinds.rows.push_back({num(kind), name, meaning});
    }
    tables.push_back(std::move(kinds));
    return tables;
}

std::vector<Table> enumerationTables()
{
    using PT = kite::ProgressTimer::Type;
    using W = kite::ui::Widget;
    using USV = kite::ui::ScrollView;
    using ESV = kite::extension::ScrollView;
    using LG = kite::ui::LinearLayoutParameter::LinearGravity;
    using RA = kite::ui::RelativeLayoutParameter::RelativeAlign;
    using LVG = kite::ui::ListView::Gravity;
    using LT = kite::ui::Layout::Type;
    std::vector<Table> tables;
    tables.push_back({"Progress timer types", "`kt.ProgressTimer`'s `setType(type)` and `getType()`:",
                      {{num(PT::RADIAL), "RADIAL", "a sector sweeping round the midpoint"},
                       {num(PT::BAR), "BAR", "a bar growing from the midpoint (`setMidpoint`, `setBarChangeRate`)"}}});
    tables.push_back({"Texture kinds",
                      "The widgets' texture loaders (`loadTexture`, `loadTextures`, `loadBarTexture`, "
                      "`setBackGroundImage`, ...) take as their last argument:",
                      {{num(W::TextureResType::LOCAL), "LOCAL", "the name is an image file"},
                       {num(W::TextureResType::PLIST), "PLIST",
                        "the name is a sprite frame of the sprite-frame cache"}}});
    tables.push_back({"Scroll directions of the widget scroll view",
                      "`ktui.ScrollView`'s and `ktui.ListView`'s `setDirection(direction)`:",
                      {{num(USV::Direction::NONE), "NONE", "does not scroll"},
                       {num(USV::Direction::VERTICAL), "VERTICAL", "up and down"},
                       {num(USV::Direction::HORIZONTAL), "HORIZONTAL", "left and right"},
                       {num(USV::Direction::BOTH), "BOTH", "both ways"}}});
    tables.push_back({"Scroll directions of the extension scroll view",
                      "`kt.ScrollView`'s and `kt.TableView`'s `setDirection(direction)` (numbered otherwise than "
                      "the widget's):",
                      {{num(ESV::Direction::NONE), "NONE", "does not scroll"},
                       {num(ESV::Direction::HORIZONTAL), "HORIZONTAL", "left and right"},
                       {num(ESV::Direction::VERTICAL), "VERTICAL", "up and down"},
                       {num(ESV::Direction::BOTH), "BOTH", "both ways"}}});
    tables.push_back({"Loading bar directions",
                      "`ktui.LoadingBar`'s `setDirection(direction)` and `getDirection()`: the end the bar grows "
                      "from. The setter keeps any other number as given (`getDirection` gives it back) and the bar "
                      "then fills from the left:",
                      {{num(kite::ui::LoadingBar::Direction::LEFT), "LEFT", "fills from the left edge"},
                       {num(kite::ui::LoadingBar::Direction::RIGHT), "RIGHT", "fills from the right edge"}}});
    tables.push_back({"Text alignments",
                      "Horizontal: labels' `setHorizontalAlignment`, `ktui.Text`'s `setTextHorizontalAlignment` and "
                      "the creators that take an alignment (the setters refuse a number outside these):",
                      {{num(kite::TextHAlignment::LEFT), "LEFT", ""},
                       {num(kite::TextHAlignment::CENTER), "CENTER", ""},
                       {num(kite::TextHAlignment::RIGHT), "RIGHT", ""}}});
    tables.push_back({"Vertical text alignments",
                      "Labels' `setVerticalAlignment` and `ktui.Text`'s `setTextVerticalAlignment`:",
                      {{num(kite::TextVAlignment::TOP), "TOP", ""},
                       {num(kite::TextVAlignment::CENTER), "CENTER", ""},
                       {num(kite::TextVAlignment::BOTTOM), "BOTTOM", ""}}});
    using RP = kite::ResolutionPolicy;
    tables.push_back({"Resolution policies",
                      "`kt.GLViewProtocol`'s `setDesignResolutionSize(width, height, resolutionPolicy)` and "
                      "`getResolutionPolicy()`: how the design size maps onto the frame. `setDesignResolutionSize` "
                      "takes 0 to 4; another number is a call that no form takes (nothing is done).",
                      {{num(RP::EXACT_FIT), "EXACT_FIT", "each axis scaled by its own ratio: the design area fills the frame, stretched"},
                       {num(RP::NO_BORDER), "NO_BORDER", "one scale, the larger ratio: the frame is filled and the design area overflows one axis"},
                       {num(RP::SHOW_ALL), "SHOW_ALL", "one scale, the smaller ratio: the whole design area shows, with bars on one axis"},
                       {num(RP::FIXED_HEIGHT), "FIXED_HEIGHT", "one scale, the height ratio: the design width becomes what the frame holds"},
                       {num(RP::FIXED_WIDTH), "FIXED_WIDTH", "one scale, the width ratio: the design height becomes what the frame holds"},
                       {num(RP::UNKNOWN), "UNKNOWN",
                        "`getResolutionPolicy()` before any design resolution was set; not taken by "
                        "`setDesignResolutionSize`"}}});
    using MS = kite::MatrixStackType;
    tables.push_back({"Matrix stack kinds",
                      "`kt.Director`'s `pushMatrix(type)`, `popMatrix`, `loadIdentityMatrix`, `loadMatrix`, "
                      "`multiplyMatrix` and `getMatrix`: which of the three matrix stacks. Another number is a "
                      "call that no form takes (nothing is done, nothing is returned).",
                      {{num(MS::MODELVIEW), "MODELVIEW", "the model-view matrix: where nodes are drawn"},
                       {num(MS::PROJECTION), "PROJECTION", "the projection matrix"},
                       {num(MS::TEXTURE), "TEXTURE", "the texture matrix"}}});
    tables.push_back({"Layout types", "`ktui.Layout`'s `setLayoutType(type)`:",
                      {{num(LT::ABSOLUTE), "ABSOLUTE", "children keep their positions"},
                       {num(LT::VERTICAL), "VERTICAL", "children in a column, top down"},
                       {num(LT::HORIZONTAL), "HORIZONTAL", "children in a row, left to right"},
                       {num(LT::RELATIVE), "RELATIVE", "children placed by their relative layout parameters"}}});
    tables.push_back({"Linear layout alignments", "`ktui.LinearLayoutParameter`'s `setGravity(gravity)`:",
                      {{num(LG::NONE), "NONE", ""},
                       {num(LG::LEFT), "LEFT", ""},
                       {num(LG::TOP), "TOP", ""},
                       {num(LG::RIGHT), "RIGHT", ""},
                       {num(LG::BOTTOM), "BOTTOM", ""},
                       {num(LG::CENTER_VERTICAL), "CENTER_VERTICAL", ""},
                       {num(LG::CENTER_HORIZONTAL), "CENTER_HORIZONTAL", ""}}});
    tables.push_back({"List view alignments", "`ktui.ListView`'s `setGravity(gravity)`:",
                      {{num(LVG::LEFT), "LEFT", ""},
                       {num(LVG::RIGHT), "RIGHT", ""},
                       {num(LVG::CENTER_HORIZONTAL), "CENTER_HORIZONTAL", ""},
                       {num(LVG::TOP), "TOP", ""},
                       {num(LVG::BOTTOM), "BOTTOM", ""},
                       {num(LVG::CENTER_VERTICAL), "CENTER_VERTICAL", ""}}});
    Table relative{"Relative layout alignments",
                   "`ktui.RelativeLayoutParameter`'s `setAlign(align)`: 1 to 9 place the widget inside its parent, "
                   "10 to 21 next to the sibling named by `setRelativeToWidgetName`.",
                   {}};
    const std::pair<RA, const char*> aligns[] = {
        {RA::NONE, "NONE"},
        {RA::PARENT_TOP_LEFT, "PARENT_TOP_LEFT"},
        {RA::PARENT_TOP_CENTER_HORIZONTAL, "PARENT_TOP_CENTER_HORIZONTAL"},
        {RA::PARENT_TOP_RIGHT, "PARENT_TOP_RIGHT"},
        {RA::PARENT_LEFT_CENTER_VERTICAL, "PARENT_LEFT_CENTER_VERTICAL"},
        {RA::CENTER_IN_PARENT, "CENTER_IN_PARENT"},
        {RA::PARENT_RIGHT_CENTER_VERTICAL, "PARENT_RIGHT_CENTER_VERTICAL"},
        {RA::PARENT_LEFT_BOTTOM, "PARENT_LEFT_BOTTOM"},
        {RA::PARENT_BOTTOM_CENTER_HORIZONTAL, "PARENT_BOTTOM_CENTER_HORIZONTAL"},
        {RA::PARENT_RIGHT_BOTTOM, "PARENT_RIGHT_BOTTOM"},
        {RA::LOCATION_ABOVE_LEFTALIGN, "LOCATION_ABOVE_LEFTALIGN"},
        {RA::LOCATION_ABOVE_CENTER, "LOCATION_ABOVE_CENTER"},
        {RA::LOCATION_ABOVE_RIGHTALIGN, "LOCATION_ABOVE_RIGHTALIGN"},
        {RA::LOCATION_LEFT_OF_TOPALIGN, "LOCATION_LEFT_OF_TOPALIGN"},
        {RA::LOCATION_LEFT_OF_CENTER, "LOCATION_LEFT_OF_CENTER"},
        {RA::LOCATION_LEFT_OF_BOTTOMALIGN, "LOCATION_LEFT_OF_BOTTOMALIGN"},
        {RA::LOCATION_RIGHT_OF_TOPALIGN, "LOCATION_RIGHT_OF_TOPALIGN"},
        {RA::LOCATION_RIGHT_OF_CENTER, "LOCATION_RIGHT_OF_CENTER"},
        {RA::LOCATION_RIGHT_OF_BOTTOMALIGN, "LOCATION_RIGHT_OF_BOTTOMALIGN"},
        {RA::LOCATION_BELOW_LEFTALIGN, "LOCATION_BELOW_LEFTALIGN"},
        {RA::LOCATION_BELOW_CENTER, "LOCATION_BELOW_CENTER"},
        {RA::LOCATION_BELOW_RIGHTALIGN, "LOCATION_BELOW_RIGHTALIGN"},
    };
    for (const auto& [align, name] : aligns) {
        relative.rows.push_back({num(align), name, ""});
    }
    tables.push_back(std::move(relative));
    tables.push_back(
        {"Blend factors",
         "`setBlendFunc(src, dst)` (sprites, layers, batch nodes, particles, draw nodes, motion streaks, atlas "
         "nodes) takes the two GL blend factors as two numbers, not as a table: `node:setBlendFunc(" +
             std::to_string(kite::BlendFunc::ALPHA_PREMULTIPLIED.src) + ", " +
             std::to_string(kite::BlendFunc::ALPHA_PREMULTIPLIED.dst) +
             ")` draws premultiplied alpha (textures loaded from images), `node:setBlendFunc(" +
             std::to_string(kite::BlendFunc::ALPHA_NON_PREMULTIPLIED.src) + ", " +
             std::to_string(kite::BlendFunc::ALPHA_NON_PREMULTIPLIED.dst) + ")` straight alpha, `node:setBlendFunc(" +
             std::to_string(kite::BlendFunc::ADDITIVE.src) + ", " + std::to_string(kite::BlendFunc::ADDITIVE.dst) +
             ")` adds light. `kt.LabelTTF`'s and `kt.LabelBMFont`'s `getBlendFunc()` gives them as a table, "
             "`{src = , dst = }` (`kt.Label` has no `getBlendFunc`).",
         {{num(GL_ZERO), "GL_ZERO", "0"},
          {num(GL_ONE), "GL_ONE", "1"},
          {num(GL_SRC_COLOR), "GL_SRC_COLOR", "the source colour"},
          {num(GL_ONE_MINUS_SRC_COLOR), "GL_ONE_MINUS_SRC_COLOR", "1 - the source colour"},
          {num(GL_SRC_ALPHA), "GL_SRC_ALPHA", "the source alpha"},
          {num(GL_ONE_MINUS_SRC_ALPHA), "GL_ONE_MINUS_SRC_ALPHA", "1 - the source alpha"},
          {num(GL_DST_ALPHA), "GL_DST_ALPHA", "the destination alpha"},
          {num(GL_ONE_MINUS_DST_ALPHA), "GL_ONE_MINUS_DST_ALPHA", "1 - the destination alpha"},
          {num(GL_DST_COLOR), "GL_DST_COLOR", "the destination colour"},
          {num(GL_ONE_MINUS_DST_COLOR), "GL_ONE_MINUS_DST_COLOR", "1 - the destination colour"},
          {num(GL_SRC_ALPHA_SATURATE), "GL_SRC_ALPHA_SATURATE", "min(source alpha, 1 - destination alpha); source only"}}});
    return tables;
}

// ---- the page --------------------------------------------------------------------------

const char* const kIntro =
    "# Script classes\n\n"
    "<!-- Written by kite-class-index from the running registrations: do not edit by hand.\n"
    "     Refresh with: cmake --build build --target class-index -->\n\n"
    "Every class the scripts reach through the module tables, per table, in registration\n"
    "order, with its base and its methods sorted by name, each with the forms of arguments it\n"
    "takes and what it returns; then the numbers that scripts pass and receive: the event\n"
    "kinds, what each listener receives, and the enumerations. How arguments are checked and\n"
    "what a call with wrong arguments does is in [scripting.md](scripting.md#how-errors-surface).\n\n"
    "Refresh this file after adding or changing a class: `cmake --build build --target class-index`\n"
    "(the test `class_index_current` fails while it is stale).\n\n"
    "## Reading the forms\n\n"
    "`setPosition(x: number, y: number)` is a method called on an object (`node:setPosition(10, 20)`):\n"
    "each argument is given as its name and its kind (below), in the order the call passes them.\n"
    "`kt.Sprite:create(file: string) -> kt.Sprite or nil` is called with a colon on the class table.\n"
    "A creator (`create...` on a class table) gives nil when it cannot make the object: values its\n"
    "initialiser refuses, a font that cannot be loaded (swapped arguments often do:\n"
    "`kt.Label:createWithTTF(\"font.ttf\", \"Hello\", 24)` reads \"Hello\" as the font file), data\n"
    "that was not loaded. A missing image does not always: what each creator gives for a missing\n"
    "file is in [scripting.md](scripting.md#when-a-file-is-missing). An argument that takes one of the numbered\n"
    "values below links to its table; remarks after a method say what it does with values outside\n"
    "them. A method\n"
    "with several forms lists each; a call is matched by its number of arguments first, then the\n"
    "forms of that count are tried in the order given, and the first whose arguments all convert\n"
    "is called. A call that no form takes does nothing and returns nothing (with `--log`, a\n"
    "generated method logs one line saying so; `addChild` and `addSpriteFrames` log the traceback,\n"
    "and a few hand-written methods of the old interface raise a Lua error instead). `-> kind`\n"
    "is the result; a method without it returns nothing. Methods marked *hand-written* are the\n"
    "client's own additions: one replaces a registered method of the same name, or adds forms\n"
    "that are tried before its own.\n\n"
    "| kind | the script passes or receives |\n"
    "|---|---|\n"
    "| `boolean` | `true` or `false`; `nil` counts as false; a number is refused |\n"
    "| `truth` | any value, by Lua truth: `nil` and `false` are false, all else true |\n"
    "| `integer` | a number (or a numeric string), cut toward zero |\n"
    "| `number` | a number (or a numeric string) |\n"
    "| `string` | a string; a number gives its text, `nil` an empty string |\n"
    "| `function` | a Lua function (the handler) |\n"
    "| `table`, `array` | a table with string keys, an array (their values converted) |\n"
    "| `any` | any value: it is counted, not read |\n"
    "| `Vec2` | `{x = , y = }` |\n"
    "| `Vec3`, `Vec4` | `{x = , y = , z = }`, `{x = , y = , z = , w = }` |\n"
    "| `Size` | `{width = , height = }` |\n"
    "| `Rect` | `{x = , y = , width = , height = }` |\n"
    "| `Color3B`, `Color4B` | `{r = , g = , b = }`, `{r = , g = , b = , a = }`, each 0 to 255 |\n"
    "| `Color4F` | `{r = , g = , b = , a = }`, each 0 to 1 |\n"
    "| `BlendFunc` | `{src = , dst = }`: blend factors (below); `setBlendFunc` takes them as two numbers |\n"
    "| `AffineTransform` | `{a = , b = , c = , d = , tx = , ty = }` |\n"
    "| `Mat4` | an array of 16 numbers, column by column (the translation at 13, 14, 15) |\n"
    "| `FontDefinition` | a table of font settings (`fontName`, `fontSize`, ...) |\n"
    "| `TTFConfig` | `{fontFilePath = , fontSize = , glyphs = , customGlyphs = , distanceFieldEnabled = , ...}` |\n"
    "| `Margin` | `{left = , top = , right = , bottom = }` |\n"
    "| `kt.Node`, ... | an object of that class or of a class derived from it, or `nil`; as a result, the "
    "object under its most derived class, or `nil` |\n"
    "| `T[]` | an array of T |\n"
    "| `nil` | only `nil` (the engine type is not one scripts can hold) |\n"
    "| `object` | as a result: an object under its most derived class, or `nil` when that class is not one "
    "scripts can hold |\n"
    "| `KTArray` | an object of the old array class `KTArray` |\n"
    "| `...` | any number of further arguments of the kind before |\n";

// ---- argument names -------------------------------------------------------------------

const classindex::SourceNames& sourceNames()
{
    static const classindex::SourceNames names(KITE_SOURCE_DIR);
    return names;
}

// A form "(a, b) -> r" as its arguments and what follows them; false when it
// is not one.
bool splitForm(const std::string& form, std::vector<std::string>& args, std::string& rest)
{
    args.clear();
    const size_t close = form.find(')');
    if (form.empty() || form[0] != '(' || close == std::string::npos) {
        return false;
    }
    const std::string inner = form.substr(1, close - 1);
    for (size_t start = 0; !inner.empty();) {
        const size_t comma = inner.find(", ", start);
        args.push_back(inner.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 2;
    }
    rest = form.substr(close + 1);
    return true;
}

// Every form of a method with its arguments named ("(x: number, y: number)"),
// and the declared type of each named argument; a form that cannot be named
// goes to `faults`.
struct NamedForms {
    std::vector<std::string> forms;    // one a line, "# " remarks included
    std::vector<classindex::Argument> arguments;
};

NamedForms namedForms(const ClassEntry& entry, const MethodEntry& method, std::vector<std::string>& faults)
{
    NamedForms named;
    const std::string where = entry.type + "." + method.name;
    // The forms a hand-written entry states: they name their arguments.
    auto stated = [&](const std::string& text) {
        for (const std::string& form : lines(text)) {
            std::vector<std::string> args;
            std::string rest;
            if (form.rfind("# ", 0) != 0 && splitForm(form, args, rest)) {
                for (const std::string& arg : args) {
                    if (arg != "..." && arg.find(": ") == std::string::npos) {
                        faults.push_back(where + ": the form " + form + " does not name its arguments (name: kind)");
                    }
                }
            }
            named.forms.push_back(form);
        }
    };
    stated(method.before);
    if (method.forms.derive == nullptr) {
        stated(method.forms.text != nullptr ? method.forms.text : "");
        return named;
    }
    // A generated binding: the kinds from its types, the names from its sources.
    const std::vector<std::string> derived = lines(method.forms.derive());
    std::vector<std::vector<std::string>> kinds;
    std::vector<std::string> rests;
    std::vector<int> arities;
    for (const std::string& form : derived) {
        std::vector<std::string> args;
        std::string rest;
        splitForm(form, args, rest);
        kinds.push_back(args);
        rests.push_back(rest);
        arities.push_back(static_cast<int>(args.size()));
    }
    std::vector<classindex::FormArguments> names;
    std::string why;
    if (std::all_of(arities.begin(), arities.end(), [](int n) { return n == 0; })) {
        names.resize(arities.size());
    } else if (!sourceNames().find(entry.type, method.name, arities, names, why)) {
        faults.push_back(where + ": " + why);
        for (const std::string& form : derived) {
            named.forms.push_back(form);
        }
        return named;
    }
    for (size_t f = 0; f < derived.size(); ++f) {
        std::string form = "(";
        for (size_t a = 0; a < kinds[f].size(); ++a) {
            form += (a == 0 ? "" : ", ") + names[f][a].name + ": " + kinds[f][a];
            named.arguments.push_back(names[f][a]);
        }
        named.forms.push_back(form + ")" + rests[f]);
    }
    return named;
}

// The anchor of a heading ("Loading bar directions" -> "loading-bar-directions").
std::string anchorOf(const std::string& title)
{
    std::string out;
    for (char c : title) {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (c == ' ' || c == '-' || c == '_') {
            out += c == ' ' ? '-' : c;
        }
    }
    return out;
}

// Where a table's numbers are passed: an argument of a method ("*": of every
// class that has the method), or every argument of a declared type.
struct Link {
    const char* type;
    const char* method;
    const char* argument;
    const char* table;
};
const Link kLinks[] = {
    {"kt.ProgressTimer", "setType", "type", "Progress timer types"},
    {"ktui.LoadingBar", "setDirection", "direction", "Loading bar directions"},
    {"ktui.ScrollView", "setDirection", "direction", "Scroll directions of the widget scroll view"},
    {"kt.ScrollView", "setDirection", "direction", "Scroll directions of the extension scroll view"},
    {"ktui.Layout", "setLayoutType", "type", "Layout types"},
    {"ktui.LinearLayoutParameter", "setGravity", "gravity", "Linear layout alignments"},
    {"ktui.ListView", "setGravity", "gravity", "List view alignments"},
    {"ktui.RelativeLayoutParameter", "setAlign", "align", "Relative layout alignments"},
    {"*", "setBlendFunc", "src", "Blend factors"},
    {"*", "setBlendFunc", "dst", "Blend factors"},
    {"kt.EventListenerTouchOneByOne", "registerScriptHandler", "kind", "Touch events"},
    {"kt.EventListenerTouchAllAtOnce", "registerScriptHandler", "kind", "Touch events"},
    {"kt.EventListenerKeyboard", "registerScriptHandler", "kind", "Keyboard events"},
    {"kt.EventListenerMouse", "registerScriptHandler", "kind", "Handler kinds"},
    {"kt.Control", "registerControlEventHandler", "mask", "Control events (push button, edit box)"},
    {"kt.Control", "unregisterControlEventHandler", "mask", "Control events (push button, edit box)"},
    {"kt.ScrollView", "registerScriptHandler", "kind", "Extension scroll view and table view events"},
    {"kt.ScrollView", "unregisterScriptHandler", "kind", "Extension scroll view and table view events"},
    {"kt.TableView", "registerScriptHandler", "kind", "Extension scroll view and table view events"},
    {"kt.TableView", "unregisterScriptHandler", "kind", "Extension scroll view and table view events"},
};
const std::pair<const char*, const char*> kTypeLinks[] = {
    {"Widget::TextureResType", "Texture kinds"},
    {"TextHAlignment", "Text alignments"},
    {"TextVAlignment", "Vertical text alignments"},
    {"LoadingBar::Direction", "Loading bar directions"},
    {"ResolutionPolicy", "Resolution policies"},
    {"MatrixStackType", "Matrix stack kinds"},
};

// What a method does with the values it is given beyond its forms: values a
// setter ignores, clamps or keeps unchecked, and what a getter gives before
// anything was set.
struct Note {
    const char* type;
    const char* method;
    const char* text;
};
static_assert(kite::kMinAnimationInterval == 0.001 && kite::kMaxAnimationInterval == 5.0,
              "the notes on setAnimationInterval state the bounds");
const Note kNotes[] = {
    {"ktui.LoadingBar", "setPercent",
     "a percent outside 0 to 100 is ignored (the bar keeps its percent), and so is any percent while the bar has "
     "no texture"},
    {"kt.Node", "getPosition",
     "`x` and `y`, where given, are not read: the position comes back as the two results"},
    {"kt.EventListenerMouse", "create", "`placeholder` is not read, but without it nothing is made"},
    {"ktui.LoadingBar", "create",
     "a new bar's percent is 100; the percent given is ignored when the texture cannot be loaded"},
    {"ktui.Slider", "setPercent", "a percent outside 0 to 100 is clamped to it"},
    {"kt.Director", "setAnimationInterval",
     "`interval` is in seconds; one outside 0.001 to 5 (NaN included) is refused with an error and the director "
     "keeps its interval"},
    {"kt.Application", "setAnimationInterval",
     "`seconds` outside 0.001 to 5 (NaN included) is refused with an error and the frame driver keeps its "
     "interval"},
    {"kt.ProgressTimer", "setPercentage", "a percentage outside 0 to 100 is clamped to it"},
    {"kt.ProgressTimer", "setType", "another number is kept as given (`getType` gives it back)"},
    {"ktui.ScrollView", "setDirection", "another number is kept as given (`getDirection` gives it back)"},
    {"ktui.Layout", "setLayoutType", "another number is kept as given (`getLayoutType` gives it back)"},
    {"ktui.ListView", "getCurSelectedIndex", "0 before any item was selected, as for the first item"},
    {"kts.ArmatureAnimation", "play",
     "`name` is the movement; `durationTo` the frames of the blend into it, -1 (when left out) the movement's own; "
     "`loop` 0 plays it once, a positive number loops it, a negative number (-1 when left out) takes the "
     "movement's own setting from the file"},
    {"kts.ArmatureAnimation", "playWithIndex",
     "`durationTo` and `loop` as for `play`"},
};

// What a class does as a whole that no single method says: a paragraph
// after its base.
struct ClassProse {
    const char* type;
    const char* text;
};
const ClassProse kClassProse[] = {
    {"ktui.RichText",
     "A rich text lays its elements out on one line of their natural size (the default), or, after\n"
     "`ignoreContentAdaptWithSize(false)`, wraps them into the width of the size given with `setSize`.\n"
     "That size stays as given: the text neither grows nor shrinks it, and lines beyond its height\n"
     "run on downward below its bottom edge (they are drawn there, not cut off). Lines start at the\n"
     "top, each as high as its tallest piece, with `setVerticalSpace` between them. A text run is\n"
     "split between characters where it overflows a line, each piece within its line (only a\n"
     "character wider than a whole line runs past it, alone on its line); an image or node that does\n"
     "not fit starts a new line. A line feed in a run ends the line; a line feed on an empty line\n"
     "leaves a blank line of the run's font height. A blank line holds no piece, except when it is\n"
     "the lowest line of the text: then it holds a plain node (no label) of its height, so that blank lines\n"
     "at the end count in the height found below. The layout runs at the next frame, or at once with\n"
     "`formatText()`. `getContentSize()` and `getVirtualRendererSize()` give the size set, not the\n"
     "height the wrapped text takes; after `formatText()` that height is the size's height less the\n"
     "lowest y among the laid-out pieces, the children of the container\n"
     "`getProtectedChildByTag(-1)`:\n\n"
     "```lua\n"
     "rt:formatText()\n"
     "local bottom = rt:getSize().height\n"
     "for _, piece in ipairs(rt:getProtectedChildByTag(-1):getChildren()) do\n"
     "    bottom = math.min(bottom, piece:getPositionY())\n"
     "end\n"
     "local textHeight = rt:getSize().height - bottom\n"
     "```\n"},
};

// A creator's object result: nil when the object cannot be made.
std::string withCreatorNil(const ClassEntry& entry, const MethodEntry& method, const std::string& form)
{
    const size_t arrow = form.find(" -> ");
    if (!method.forms.onClass || method.name.rfind("create", 0) != 0 || arrow == std::string::npos) {
        return form;
    }
    const std::string result = form.substr(arrow + 4);
    const bool object = result.find('.') != std::string::npos && result.find(',') == std::string::npos &&
                        result.find("[]") == std::string::npos;
    (void)entry;
    return object ? form + " or nil" : form;
}

std::string methodLine(const ClassEntry& entry, const MethodEntry& method, std::vector<std::string>& faults)
{
    std::string line = "-";
    std::string notes;
    bool first = true;
    const NamedForms named = namedForms(entry, method, faults);
    for (const std::string& form : named.forms) {
        if (form.rfind("# ", 0) == 0) {  // a remark on the forms
            notes += "; " + form.substr(2);
            continue;
        }
        line += first ? " `" : " or `";
        first = false;
        line += (method.forms.onClass ? entry.type + ":" : std::string()) + method.name +
                withCreatorNil(entry, method, form) + "`";
    }
    // The enumerations its arguments take, each once.
    std::vector<std::string> names;
    for (const std::string& form : named.forms) {
        std::vector<std::string> args;
        std::string rest;
        if (form.rfind("# ", 0) != 0 && splitForm(form, args, rest)) {
            for (const std::string& arg : args) {
                names.push_back(arg.substr(0, arg.find(": ")));
            }
        }
    }
    std::vector<std::pair<std::string, std::string>> links;  // (argument, table)
    auto addLink = [&](const std::string& argument, const std::string& table) {
        if (std::find(links.begin(), links.end(), std::make_pair(argument, table)) == links.end()) {
            links.emplace_back(argument, table);
        }
    };
    for (const classindex::Argument& argument : named.arguments) {
        for (const auto& [type, table] : kTypeLinks) {
            if (argument.type == type) {
                addLink(argument.name, table);
            }
        }
    }
    for (const Link& link : kLinks) {
        if ((link.type == entry.type || std::string(link.type) == "*") && link.method == method.name) {
            if (std::find(names.begin(), names.end(), link.argument) == names.end()) {
                faults.push_back(entry.type + "." + method.name + ": no argument " + link.argument + " to link");
                continue;
            }
            addLink(link.argument, link.table);
        }
    }
    for (size_t i = 0; i < links.size(); ++i) {
        bool earlier = false;
        for (size_t j = 0; j < i; ++j) {
            earlier = earlier || links[j].second == links[i].second;
        }
        if (earlier) {
            continue;
        }
        std::string arguments;
        for (const auto& [argument, table] : links) {
            if (table == links[i].second) {
                arguments += (arguments.empty() ? "`" : ", `") + argument + "`";
            }
        }
        notes += "; " + arguments + ": [" + links[i].second + "](#" + anchorOf(links[i].second) + ")";
    }
    for (const Note& note : kNotes) {
        if (note.type == entry.type && note.method == method.name) {
            notes += std::string("; ") + note.text;
        }
    }
    line += notes;
    if (method.handWritten) {
        line += " *hand-written*";
    }
    return line + "\n";
}

std::string indexText(std::vector<std::string>& faults)
{
    std::ostringstream out;
    out << kIntro;
    out << "\n## Event numbers\n";
    for (const Table& table : eventTables()) {
        writeTable(out, table);
    }
    out << "\n## Keyboard and touch\n";
    for (const Table& table : inputTables()) {
        writeTable(out, table);
    }
    out << "\n## Numbers scripts pass\n";
    for (const Table& table : enumerationTables()) {
        writeTable(out, table);
    }
    // Module tables in the order their first class appears.
    std::vector<std::string> modules;
    for (const ClassEntry& entry : classes()) {
        const std::string module = moduleOf(entry.type);
        if (std::find(modules.begin(), modules.end(), module) == modules.end()) {
            modules.push_back(module);
        }
    }
    // Bases that are named but not registered: scripts cannot reach them.
    std::vector<std::pair<std::string, std::string>> unregistered;  // (base, the first class naming it)
    for (const ClassEntry& entry : classes()) {
        if (entry.base.empty()) {
            continue;
        }
        const bool registered = std::any_of(classes().begin(), classes().end(),
                                            [&](const ClassEntry& other) { return other.type == entry.base; });
        const bool noted = std::any_of(unregistered.begin(), unregistered.end(),
                                       [&](const auto& known) { return known.first == entry.base; });
        if (!registered && !noted) {
            unregistered.emplace_back(entry.base, entry.type);
        }
    }
    for (const std::string& module : modules) {
        size_t count = 0;
        for (const ClassEntry& entry : classes()) {
            count += moduleOf(entry.type) == module ? 1 : 0;
        }
        out << "\n## " << (module.empty() ? std::string("Other types") : "`" + module + "`") << " (" << count
            << " classes)\n";
        for (const ClassEntry& entry : classes()) {
            if (moduleOf(entry.type) != module) {
                continue;
            }
            out << "\n### " << entry.type << "\n\n";
            out << "Base: " << (entry.base.empty() ? std::string("none") : "`" + entry.base + "`") << "\n";
            for (const ClassProse& prose : kClassProse) {
                if (entry.type == prose.type) {
                    out << "\n" << prose.text;
                }
            }
            std::vector<MethodEntry> sorted = entry.methods;
            std::stable_sort(sorted.begin(), sorted.end(),
                             [](const MethodEntry& a, const MethodEntry& b) { return a.name < b.name; });
            if (!sorted.empty()) {
                out << "\n";
            }
            for (const MethodEntry& method : sorted) {
                out << methodLine(entry, method, faults);
            }
        }
        for (const auto& [base, named] : unregistered) {
            if (moduleOf(base) != module) {
                continue;
            }
            std::string naming;
            for (const ClassEntry& entry : classes()) {
                if (entry.base == base) {
                    naming += (naming.empty() ? "`" : ", `") + entry.type + "`";
                }
            }
            out << "\n### " << base << "\n\nNot a script class: named as the base of " << naming
                << ", it has no class table (`" << base
                << "` is nil) and no methods, so those classes inherit nothing from it and have only their own "
                   "methods.\n";
        }
    }
    return out.str();
}

// The methods that state no forms, as "type.method".
std::vector<std::string> undescribed()
{
    std::vector<std::string> missing;
    for (const ClassEntry& entry : classes()) {
        for (const MethodEntry& method : entry.methods) {
            if (formsOf(method).empty()) {
                missing.push_back(entry.type + "." + method.name);
            }
        }
    }
    return missing;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kite-class-index FILE   (\"-\" for standard output)\n");
        return 2;
    }
    kite::luaSetRegistrationObserver(observe);
    kite::LuaStack::setModuleRegistrations(kite::luaModuleRegistrations());
    kite::LuaStack* stack = kite::LuaStack::create();
    kite::luaSetRegistrationObserver(nullptr);
    if (stack == nullptr) {
        std::fprintf(stderr, "kite-class-index: the Lua state cannot be made\n");
        return 1;
    }
    // The forms name script types, known once every class is registered.
    std::vector<std::string> faults;
    const std::string text = indexText(faults);
    const std::vector<std::string> missing = undescribed();
    // The stack was autoreleased: this lets it and its Lua state go.
    kite::PoolManager::getInstance()->getCurrentPool()->clear();

    // Anything the registrations logged is a fault of theirs.
    for (const CppLogEntry& entry : cpp_log_take()) {
        std::fputs(cpp_log_line(entry).c_str(), stderr);
    }
    if (!missing.empty() || !faults.empty()) {
        for (const std::string& name : missing) {
            std::fprintf(stderr, "kite-class-index: %s states no forms (give them in its entry)\n", name.c_str());
        }
        for (const std::string& fault : faults) {
            std::fprintf(stderr, "kite-class-index: %s\n", fault.c_str());
        }
        return 1;
    }

    const std::string path = argv[1];
    if (path == "-") {
        std::cout << text;
        return 0;
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) {
        std::fprintf(stderr, "kite-class-index: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}

// Every kind of script callback the class index lists (each method that takes
// a function: event listeners, widget and control event handlers, scheduled
// functions, CallFunc actions, menu item taps, GL draw handlers, node script
// handlers, ...), called through the client with a handler that acts on what
// called it: it removes its sender, removes the sender's parent, drops the
// last reference to the sender and collects garbage, calls the method that
// fired it again, raises, or ends the director. The client must end cleanly
// after every case: no crash, no sanitizer report, no leak at exit, no frame
// that stops coming, and every handler must have been called. A failure names
// the case.
//
// The script's recipes say, per callback method, how to make a sender, how to
// register the handler and how to fire it (a method call, the frames, a touch
// or a command the test sends through the debug console, or a key it presses
// in a window); a method of the index that has no recipe fails the sweep
// until it is given one. The cases that do not end the director run in a few
// shards, many cases to a client run; each case that ends the director is a
// run of its own.

#include "client_runner.h"

#include "support/ClassIndex.h"
#include "support/PrivateXServer.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

constexpr int kShards = 4;

// Callback methods that nothing can fire in the client (each says why): they
// are left out.
const struct {
    const char* key;
    const char* why;
} kLeftOut[] = {
    {"kt.EventListenerAcceleration:create", "no accelerometer source in the client gives samples"},
    {"kt.Layer:registerScriptAccelerateHandler", "no accelerometer source in the client gives samples"},
    {"kts.ArmatureAnimation:setFrameEventCallFunc", "the armature readers read no frame events, so none is ever fired"},
};

// Callback methods fired by keys, which reach the client only from a window's
// keyboard: swept in window mode, on an X server of the test's own.
const char* const kByKeys[] = {
    "kt.EventListenerKeyboard:registerScriptHandler",
    "kt.Layer:registerScriptKeypadHandler",
};

bool byKeys(const std::string& key)
{
    return std::find(std::begin(kByKeys), std::end(kByKeys), key) != std::end(kByKeys);
}

std::string leftOutReason(const std::string& key)
{
    for (const auto& l : kLeftOut) {
        if (key == l.key) {
            return l.why;
        }
    }
    return {};
}

// The callback methods of the index: "kt.Node:registerScriptHandler", in the
// index's order, each once.
std::vector<std::string> callbackMethods()
{
    std::vector<std::string> keys;
    for (const kite_test::IndexForm& form :
         kite_test::readIndexForms(std::string(KITE_DOCS_DIR) + "/classes.md")) {
        if (std::find(form.args.begin(), form.args.end(), "function") == form.args.end()) {
            continue;
        }
        const std::string key = form.type + ":" + form.method;
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
            keys.push_back(key);
        }
    }
    return keys;
}

// The callback methods swept headless.
std::vector<std::string> sweptMethods()
{
    std::vector<std::string> keys;
    for (const std::string& key : callbackMethods()) {
        if (leftOutReason(key).empty() && !byKeys(key)) {
            keys.push_back(key);
        }
    }
    return keys;
}

// The recipes: for each callback method, one or more ways to fire it. A way
// has
//   make(c)          the sender (and c.parent, the node holding it, under
//                    c.root); a listener's sender is the node it listens for
//   register(c, h)   registers the handler h
//   fire(c)          fires it once: a method call (or nothing: the frames
//                    fire it); or instead
//   touch            a touch the test sends through the console ("tap 80 60"),
//   command          or a console command of the name send(c) gives,
//   key              or a key the test presses in the window ("Escape")
//   prepare(c)       what comes between registering and firing
//   frames           how many frames the case waits after firing (default 2)
//   match(...)       whether a call of the handler is the one fired (a node's
//                    handler hears every node event); the others do nothing
//   again(c, ...)    calls the method that fired it again (given the
//                    handler's arguments); absent where no method fires it
//   remove(c)        how the sender is removed when it is not a node
//   cleanup(c)       what the case undoes at its end beside removing c.root
//   result(c, ...)   what the handler returns
// c.hold(object) keeps a reference the case releases at its end (or the
// handler when it drops its references).
const char* kRecipes = R"LUA(
local function out(...) io.write(table.concat({...}, " "), "\n") io.stdout:flush() end

director = kt.Director:getInstance()
scene = kt.Scene:create()
director:runWithScene(scene)
dispatcher = scene:getEventDispatcher()
scheduler = director:getScheduler()
console = director:getConsole()

local recipes = {}
local size = director:getWinSize()
local W, H = size.width, size.height

local function layout(c)
    local l = ktui.Layout:create()
    l:setSize({width = W, height = H})
    c.root:addChild(l)
    return l
end

local function listenerOn(c, listener)
    local node = kt.Node:create()
    c.parent = kt.Node:create()
    c.root:addChild(c.parent)
    c.parent:addChild(node)
    c.hold(listener)
    c.listener = listener
    c.listenerNode = node
    return node
end

recipes["kt.Console:addCommand"] = {
    {name = "command", command = true,
     make = function(c) c.parent = kt.Node:create() c.root:addChild(c.parent) return console end,
     register = function(c, h) console:addCommand({name = "sweep" .. c.id, help = "sweep"}, h) end,
     send = function(c) return "sweep" .. c.id end,
     remove = function(c) console:addCommand({name = "sweep" .. c.id, help = "gone"}, function() end) end},
}

recipes["kt.Node:registerScriptHandler"] = {
    {name = "enter",
     make = function(c) c.parent = kt.Node:create() c.root:addChild(c.parent) return kt.Node:create() end,
     register = function(c, h) c.sender:registerScriptHandler(h) end,
     match = function(event) return event == "enter" end,
     fire = function(c) c.parent:addChild(c.sender) end,
     again = function(c) c.parent:addChild(c.sender) end},
    {name = "exit",
     make = function(c)
        c.parent = kt.Node:create() c.root:addChild(c.parent)
        local n = kt.Node:create() c.parent:addChild(n) return n
     end,
     register = function(c, h) c.sender:registerScriptHandler(h) end,
     match = function(event) return event == "exit" or event == "cleanup" end,
     fire = function(c) c.sender:removeFromParent() end,
     again = function(c) c.sender:removeFromParent() end},
}

recipes["kt.Node:scheduleUpdateWithPriorityLua"] = {
    {name = "update",
     make = function(c) c.parent = kt.Node:create() c.root:addChild(c.parent) local n = kt.Node:create() c.parent:addChild(n) return n end,
     register = function(c, h) c.handler = h c.sender:scheduleUpdateWithPriorityLua(h, 0) end,
     fire = function(c) end,
     again = function(c) c.sender:scheduleUpdateWithPriorityLua(c.handler, 0) end},
}

recipes["kt.Scheduler:scheduleScriptFunc"] = {
    {name = "every frame",
     make = function(c) c.parent = kt.Node:create() c.root:addChild(c.parent) c.entries = {} return scheduler end,
     register = function(c, h) c.handler = h c.entries[#c.entries + 1] = scheduler:scheduleScriptFunc(h, 0, false) end,
     fire = function(c) end,
     remove = function(c) for _, id in ipairs(c.entries) do scheduler:unscheduleScriptEntry(id) end end,
     again = function(c) c.entries[#c.entries + 1] = scheduler:scheduleScriptFunc(c.handler, 0, false) end,
     cleanup = function(c) for _, id in ipairs(c.entries) do scheduler:unscheduleScriptEntry(id) end end},
}

recipes["kt.CallFunc:create"] = {
    {name = "run",
     make = function(c) c.parent = kt.Node:create() c.root:addChild(c.parent) local n = kt.Node:create() c.parent:addChild(n) return n end,
     register = function(c, h) c.action = kt.CallFunc:create(h) c.hold(c.action) end,
     fire = function(c) c.sender:runAction(c.action) end,
     again = function(c) c.action:execute() end},
    {name = "in a sequence",
     make = function(c) c.parent = kt.Node:create() c.root:addChild(c.parent) local n = kt.Node:create() c.parent:addChild(n) return n end,
     register = function(c, h)
        c.action = kt.Sequence:create(kt.CallFunc:create(h), kt.DelayTime:create(0), kt.CallFunc:create(h))
        c.hold(c.action)
     end,
     fire = function(c) c.sender:runAction(c.action) end,
     again = function(c) c.sender:runAction(c.action) end},
}

local function menuItem(c)
    c.parent = kt.Menu:create()
    c.root:addChild(c.parent)
    local item = kt.MenuItemImage:create("a.png", "a.png")
    item:setScale(30)
    c.parent:addChild(item)
    return item
end

recipes["kt.MenuItem:registerScriptTapHandler"] = {
    {name = "activate", make = menuItem,
     register = function(c, h) c.sender:registerScriptTapHandler(h) end,
     fire = function(c) c.sender:activate() end,
     again = function(c) c.sender:activate() end},
    {name = "tap", make = menuItem, touch = "tap 80 60",
     register = function(c, h) c.sender:registerScriptTapHandler(h) end,
     again = function(c) c.sender:activate() end},
}

recipes["kt.GLNode:registerScriptDrawHandler"] = {
    {name = "draw",
     make = function(c) c.parent = kt.Node:create() c.root:addChild(c.parent) local n = kt.GLNode:create() c.parent:addChild(n) return n end,
     register = function(c, h) c.sender:registerScriptDrawHandler(h) end,
     fire = function(c) end,
     again = function(c) c.sender:visit() end},
}

recipes["kt.Layer:registerScriptTouchHandler"] = {
    {name = "tap", touch = "tap 80 60",
     make = function(c) c.parent = kt.Node:create() c.root:addChild(c.parent) local l = kt.Layer:create() c.parent:addChild(l) return l end,
     register = function(c, h) c.sender:registerScriptTouchHandler(h) c.sender:setTouchEnabled(true) end,
     result = function() return true end},
}

local function touchWay(name, class, began, ended)
    return {name = name, touch = "tap 80 60",
     make = function(c) return listenerOn(c, class:create()) end,
     register = function(c, h)
        c.listener:registerScriptHandler(h, began)
        c.listener:registerScriptHandler(h, ended)
     end,
     again = function(c, touch, event) dispatcher:dispatchEvent(event) end,
     result = function() return true end}
end

recipes["kt.EventListenerTouchOneByOne:registerScriptHandler"] = {
    touchWay("began and ended", kt.EventListenerTouchOneByOne, 40, 42),
}
recipes["kt.EventListenerTouchAllAtOnce:registerScriptHandler"] = {
    touchWay("began and ended", kt.EventListenerTouchAllAtOnce, 44, 46),
}

recipes["kt.EventListenerKeyboard:registerScriptHandler"] = {
    {name = "pressed and released", key = "Escape",
     make = function(c) return listenerOn(c, kt.EventListenerKeyboard:create()) end,
     register = function(c, h)
        c.listener:registerScriptHandler(h, 38)
        c.listener:registerScriptHandler(h, 39)
     end,
     again = function(c, code, event) dispatcher:dispatchEvent(event) end},
}

recipes["kt.Layer:registerScriptKeypadHandler"] = {
    {name = "back", key = "Escape",
     make = function(c) c.parent = kt.Node:create() c.root:addChild(c.parent) local l = kt.Layer:create() c.parent:addChild(l) return l end,
     register = function(c, h) c.sender:registerScriptKeypadHandler(h) c.sender:setKeyboardEnabled(true) end},
}

recipes["kt.EventListenerMouse:registerScriptHandler"] = {
    {name = "down",
     make = function(c) return listenerOn(c, kt.EventListenerMouse:create(0)) end,
     register = function(c, h) c.listener:registerScriptHandler(h, 48) end,
     fire = function(c) dispatcher:dispatchEvent(kt.EventMouse:new(1)) end,
     again = function(c, event) dispatcher:dispatchEvent(event) end},
}

recipes["kt.EventListenerCustom:create"] = {
    {name = "dispatched",
     make = function(c) c.make_listener = true return nil end,
     register = function(c, h)
        c.sender = listenerOn(c, kt.EventListenerCustom:create("sweep" .. c.id, h))
     end,
     fire = function(c) dispatcher:dispatchEvent(kt.EventCustom:new("sweep" .. c.id)) end,
     again = function(c, event) dispatcher:dispatchEvent(event) end},
}

recipes["kt.Control:registerControlEventHandler"] = {
    {name = "sent",
     make = function(c) c.parent = kt.Node:create() c.root:addChild(c.parent) local n = kt.Control:create() c.parent:addChild(n) return n end,
     register = function(c, h) c.sender:registerControlEventHandler(h, 32) end,
     fire = function(c) c.sender:sendActionsForControlEvents(32) end,
     again = function(c) c.sender:sendActionsForControlEvents(32) end},
    {name = "tap", touch = "tap 80 60",
     make = function(c)
        c.parent = kt.Node:create() c.root:addChild(c.parent)
        local b = kt.ControlButton:create(kt.Scale9Sprite:create("a.png"))
        b:setPreferredSize({width = W, height = H})
        b:setPosition(W / 2, H / 2)
        c.parent:addChild(b)
        return b
     end,
     register = function(c, h) c.sender:registerControlEventHandler(h, 511) end,
     again = function(c) c.sender:sendActionsForControlEvents(32) end},
}

local function extScroll(c, class)
    c.parent = kt.Node:create() c.root:addChild(c.parent)
    local v = class:create({width = W, height = H})
    c.parent:addChild(v)
    return v
end

recipes["kt.ScrollView:registerScriptHandler"] = {
    {name = "scroll",
     make = function(c) local v = extScroll(c, kt.ScrollView) v:setDelegate() return v end,
     register = function(c, h) c.sender:registerScriptHandler(h, 0) end,
     fire = function(c) c.sender:setContentOffset({x = -5, y = -5}) end,
     again = function(c) c.sender:setContentOffset({x = -5, y = -5}) end},
    {name = "zoom",
     make = function(c) local v = extScroll(c, kt.ScrollView) v:setDelegate() return v end,
     register = function(c, h) c.sender:registerScriptHandler(h, 1) end,
     fire = function(c) c.sender:setZoomScale(2) end,
     again = function(c) c.sender:setZoomScale(2) end},
}

local function tableView(c)
    local v = extScroll(c, kt.TableView)
    v:setDelegate()
    v:setDataSource()
    return v
end

-- The data source's questions are answered so that the table has a cell;
-- the handler hears the question of the number of cells.
local function tableResults(c, h)
    c.sender:registerScriptHandler(function(...) h(...) return 1 end, 8)
    c.sender:registerScriptHandler(function() return W, H end, 6)
    c.sender:registerScriptHandler(function() return kt.TableViewCell:create() end, 7)
end

recipes["kt.TableView:registerScriptHandler"] = {
    {name = "data source", make = tableView,
     register = function(c, h) tableResults(c, h) end,
     fire = function(c) c.sender:reloadData() end,
     again = function(c) c.sender:reloadData() end},
    {name = "cell tap", make = tableView, touch = "tap 80 60",
     register = function(c, h)
        tableResults(c, function() end)
        for kind = 0, 5 do c.sender:registerScriptHandler(h, kind) end
     end,
     prepare = function(c) c.sender:reloadData() end,
     again = function(c) c.sender:reloadData() end},
}

recipes["kt.EditBox:registerScriptEditBoxHandler"] = {
    {name = "tap", touch = "tap 80 60",
     make = function(c)
        c.parent = kt.Node:create() c.root:addChild(c.parent)
        local b = kt.EditBox:create({width = W, height = H}, kt.Scale9Sprite:create("a.png"))
        b:setPosition(W / 2, H / 2)
        c.parent:addChild(b)
        return b
     end,
     register = function(c, h) c.sender:registerScriptEditBoxHandler(h) end,
     again = function(c) c.sender:setText("again") end},
}

recipes["ktui.Widget:addTouchEventListener"] = {
    {name = "tap", touch = "tap 80 60",
     make = function(c)
        c.parent = layout(c)
        local w = ktui.Layout:create()
        w:setSize({width = W, height = H})
        w:setTouchEnabled(true)
        c.parent:addChild(w)
        return w
     end,
     register = function(c, h) c.sender:addTouchEventListener(h) end},
}

local function centred(c, widget)
    c.parent = layout(c)
    widget:setPosition(W / 2, H / 2)
    widget:setScale(40)
    widget:setTouchEnabled(true)
    c.parent:addChild(widget)
    return widget
end

recipes["ktui.CheckBox:addEventListenerCheckBox"] = {
    {name = "tap", touch = "tap 80 60",
     make = function(c) return centred(c, ktui.CheckBox:create("a.png", "a.png", "a.png", "a.png", "a.png")) end,
     register = function(c, h) c.sender:addEventListenerCheckBox(h) end},
}

recipes["ktui.Slider:addEventListenerSlider"] = {
    {name = "tap", touch = "tap 80 60",
     make = function(c)
        local s = ktui.Slider:create()
        s:loadBarTexture("a.png")
        s:loadSlidBallTextures("a.png", "a.png", "a.png")
        s:loadProgressBarTexture("a.png")
        return centred(c, s)
     end,
     register = function(c, h) c.sender:addEventListenerSlider(h) end},
}

recipes["ktui.TextField:addEventListenerTextField"] = {
    {name = "attach",
     make = function(c)
        c.parent = layout(c)
        local f = ktui.TextField:create("type here", "", 12)
        c.parent:addChild(f)
        return f
     end,
     register = function(c, h) c.sender:addEventListenerTextField(h) end,
     fire = function(c) c.sender:attachWithIME() end,
     again = function(c) c.sender:attachWithIME() end},
}

local function scrollView(c, class)
    c.parent = layout(c)
    local v = class:create()
    v:setSize({width = W, height = H})
    v:setDirection(1)
    v:setInnerContainerSize({width = W, height = H * 4})
    c.parent:addChild(v)
    return v
end

recipes["ktui.ScrollView:addEventListenerScrollView"] = {
    {name = "scrollToPercentVertical", frames = 12,
     make = function(c) return scrollView(c, ktui.ScrollView) end,
     register = function(c, h) c.sender:addEventListenerScrollView(h) end,
     fire = function(c) c.sender:scrollToPercentVertical(100, 0.1, false) end,
     again = function(c) c.sender:scrollToPercentVertical(100, 0.1, false) end},
    {name = "swipe", touch = "swipe 80 100 80 20", frames = 40,
     make = function(c) return scrollView(c, ktui.ScrollView) end,
     register = function(c, h) c.sender:addEventListenerScrollView(h) end,
     again = function(c) c.sender:scrollToPercentVertical(0, 0.1, false) end},
    {name = "setInnerContainerSize",
     make = function(c) return scrollView(c, ktui.ScrollView) end,
     register = function(c, h) c.sender:addEventListenerScrollView(h) end,
     fire = function(c) c.sender:setInnerContainerSize({width = W, height = H * 2}) end,
     again = function(c) c.sender:setInnerContainerSize(c.sender:getInnerContainerSize()) end},
}

recipes["ktui.ListView:addEventListenerListView"] = {
    {name = "tap on an item", touch = "tap 80 60",
     make = function(c)
        local v = scrollView(c, ktui.ListView)
        local item = ktui.Layout:create()
        item:setSize({width = W, height = H * 4})
        item:setTouchEnabled(true)
        v:pushBackCustomItem(item)
        return v
     end,
     register = function(c, h) c.sender:addEventListenerListView(h) end},
}

recipes["ktui.PageView:addEventListenerPageView"] = {
    {name = "scrollToPage", frames = 40,
     make = function(c)
        c.parent = layout(c)
        local v = ktui.PageView:create()
        v:setSize({width = W, height = H})
        for _ = 1, 2 do
            local page = ktui.Layout:create()
            page:setSize({width = W, height = H})
            v:addPage(page)
        end
        c.parent:addChild(v)
        return v
     end,
     register = function(c, h) c.sender:addEventListenerPageView(h) end,
     fire = function(c) c.sender:scrollToPage(1) end,
     again = function(c) c.sender:scrollToPage(c.sender:getCurPageIndex() == 1 and 0 or 1) end},
}

recipes["kts.ArmatureAnimation:setMovementEventCallFunc"] = {
    {name = "play", frames = 14,
     make = function(c)
        kts.ArmatureDataManager:getInstance():addArmatureFileInfo("hero.json")
        c.parent = kt.Node:create() c.root:addChild(c.parent)
        local a = kts.Armature:create("hero")
        c.parent:addChild(a)
        return a
     end,
     register = function(c, h) c.sender:getAnimation():setMovementEventCallFunc(h) end,
     fire = function(c) c.sender:getAnimation():play("wave") end,
     again = function(c) local a = c.sender and c.sender:getAnimation() if a then a:play("wave") end end},
}
)LUA";

const char* kDriver = R"LUA(
local function out(...) io.write(table.concat({...}, " "), "\n") io.stdout:flush() end
if not console:listenOnTCP(PORT) then out("console refused") end
out("console open")

-- Touches and keys are known to be over once a listener ahead of every
-- other has seen one end.
local tapsEnded = 0
local sentinel = kt.EventListenerTouchOneByOne:create()
sentinel:registerScriptHandler(function() return true end, 40)
sentinel:registerScriptHandler(function() tapsEnded = tapsEnded + 1 end, 42)
dispatcher:addEventListenerWithFixedPriority(sentinel, -1000)
local keysReleased = 0
local keys = kt.EventListenerKeyboard:create()
keys:registerScriptHandler(function() keysReleased = keysReleased + 1 end, 39)
dispatcher:addEventListenerWithFixedPriority(keys, -1000)
local commandsRun = 0
console:addCommand({name = "sweepmark", help = "sweep"}, function() commandsRun = commandsRun + 1 end)

local function release(c)
    for _, object in ipairs(c.held) do object:release() end
    c.held = {}
end

local actions = {
    remove = function(c)
        if c.way.remove then c.way.remove(c)
        elseif c.sender and c.sender.removeFromParent then c.sender:removeFromParent() end
    end,
    removeParent = function(c)
        if c.parent then c.parent:removeFromParent() end
    end,
    drop = function(c)
        if c.dropped then return end
        c.dropped = true
        if c.way.remove then c.way.remove(c) end
        if c.listener then dispatcher:removeEventListener(c.listener) end
        if c.sender and c.sender.removeFromParent then c.sender:removeFromParent() end
        if c.parent then c.parent:removeFromParent() end
        release(c)
        c.sender, c.parent, c.listener, c.action = nil, nil, nil, nil
        collectgarbage("collect")
        collectgarbage("collect")
    end,
    again = function(c, ...) c.way.again(c, ...) end,
    raise = function(c) error("raised by case " .. c.id) end,
    ["end"] = function(c) director:endToLua() end,
}

local queue = {}
local id = 0
for _, key in ipairs(KEYS) do
    local list = recipes[key]
    if list == nil then
        out("no recipe for", key)
    else
        for w, way in ipairs(list) do
            for _, action in ipairs(WAY == nil and ACTIONS or (w == WAY and ACTIONS or {})) do
                if action ~= "again" or way.again then
                    id = id + 1
                    queue[#queue + 1] = {id = id, key = key, way = way, action = action}
                end
            end
        end
    end
end

local unfired = {}
local function wait(frames) for _ = 1, frames do coroutine.yield() end end

local function runCase(case)
    local c = {id = case.id, way = case.way, calls = 0, held = {}}
    c.hold = function(object) object:retain() c.held[#c.held + 1] = object end
    out("case", c.id, case.key, "(" .. case.way.name .. ")", case.action)
    c.root = kt.Node:create()
    scene:addChild(c.root)
    c.sender = case.way.make(c)
    if c.sender ~= nil and c.sender ~= scheduler and c.sender ~= console then c.hold(c.sender) end
    local act = actions[case.action]
    local handler = function(...)
        c.calls = c.calls + 1
        if c.calls == 1 then out("fired", c.id) end
        if c.way.match == nil or c.way.match(...) then
            act(c, ...)
        end
        if c.way.result then return c.way.result(c, ...) end
    end
    case.way.register(c, handler)
    -- A listener takes part once its handlers are in.
    if c.listener then dispatcher:addEventListenerWithSceneGraphPriority(c.listener, c.listenerNode) end
    if case.way.prepare then case.way.prepare(c) end
    if case.way.touch then
        local before = tapsEnded
        out("send touch " .. case.way.touch)
        while tapsEnded == before do coroutine.yield() end
    elseif case.way.key then
        local before = keysReleased
        out("send key " .. case.way.key)
        while keysReleased == before do coroutine.yield() end
    elseif case.way.command then
        local before = commandsRun
        out("send " .. case.way.send(c))
        out("send sweepmark")
        while commandsRun == before do coroutine.yield() end
    else
        case.way.fire(c)
    end
    wait(case.way.frames or 2)
    if case.way.cleanup then case.way.cleanup(c) end
    if c.listener then dispatcher:removeEventListener(c.listener) end
    c.root:removeFromParent()
    release(c)
    collectgarbage("collect")
    out("done", c.id, c.calls, "calls")
    if c.calls == 0 then unfired[#unfired + 1] = case.key .. " (" .. case.way.name .. ")" end
end

local sweep = coroutine.create(function()
    for _, case in ipairs(queue) do
        runCase(case)
        coroutine.yield()
    end
    out("sweep done", #queue, "cases; never called:", table.concat(unfired, ", "))
    system.exit()
end)

scheduler:scheduleScriptFunc(function()
    if coroutine.status(sweep) ~= "dead" then
        local ok, err = coroutine.resume(sweep)
        if not ok then out("sweep failed:", tostring(err)) system.exit() end
    end
end, 0, false)
out("sweep of", #queue, "cases")
if WAY ~= nil and #queue == 0 then out("no such way") system.exit() end
)LUA";

struct SweepParam {
    std::string name;               // the gtest name
    std::vector<std::string> keys;  // the callback methods swept
};

struct SweepRun {
    ClientRun run;
    bool stalled = false;
    std::string lastCase;  // the last case begun
    bool swept = false;    // the script went through its cases
    std::string where;     // where a failure happened
};

class CallbackSweep : public ClientTest {
protected:
    // Runs the script's sweep of the keys with the actions (with `way`, only
    // that way of each key's recipe, counted from 1).
    // In window mode (`display` names an X server) the keys the script asks
    // for are pressed there.
    SweepRun sweep(const std::vector<std::string>& keys, const std::vector<std::string>& actions, int way = 0,
                   const std::string& display = {})
    {
        SweepRun result;
        const int port = freePort();
        EXPECT_NE(port, 0);
        std::string config = "PORT = " + std::to_string(port) + "\nKEYS = {";
        for (const std::string& key : keys) {
            config += quoted(key) + ", ";
        }
        config += "}\nACTIONS = {";
        for (const std::string& action : actions) {
            config += quoted(action) + ", ";
        }
        config += "}\n";
        if (way > 0) {
            config += "WAY = " + std::to_string(way) + "\n";
        }
        bundleFile("lua/main.lua", config + kRecipes + kDriver);
        if (!std::filesystem::exists(bundle + "a.png")) {
            EXPECT_TRUE(bundleImage("a.png"));
            const std::string armature = std::string(KITE_DOCS_DIR) + "/examples/armature/";
            for (const char* file : {"hero.json", "hero0.plist", "hero0.png"}) {
                std::filesystem::copy_file(armature + file, bundle + file);
            }
        }

        std::vector<std::string> args = {"--fixed-step", "--frames", "100000000", "--frame-size", "160x120"};
        if (!display.empty()) {
            args.push_back("--window");
        }
        // The test's side: passes to the console what the script asks for,
        // and kills a run whose output stops for a minute.
        bool stalled = false;
        result.run = run(
            args,
            [&](pid_t pid, const std::function<std::string()>& output) {
                Display* x = display.empty() ? nullptr : XOpenDisplay(display.c_str());
                if (x != nullptr) {
                    // Keys go to the window under the pointer.
                    XTestFakeMotionEvent(x, 0, 80, 60, CurrentTime);
                    XSync(x, False);
                }
                int fd = -1;
                size_t sent = 0;  // the "send" lines passed on
                // Passes on what the new "send" lines of the output ask for.
                const auto passOn = [&](const std::string& now, bool changed) {
                    if (fd < 0 && now.find("console open\n") != std::string::npos) {
                        fd = connectConsole(port);
                    }
                    if (fd >= 0 && changed) {
                        // Only whole lines: the last may still be written.
                        const std::string whole = now.substr(0, now.rfind('\n') + 1);
                        size_t seen = 0;
                        for (const std::string& line : lines(whole)) {
                            if (line.rfind("send ", 0) != 0 || ++seen <= sent) {
                                continue;
                            }
                            sent = seen;
                            if (line.rfind("send key ", 0) == 0 && x != nullptr) {
                                const KeyCode code = XKeysymToKeycode(x, XStringToKeysym(line.substr(9).c_str()));
                                XTestFakeKeyEvent(x, code, True, CurrentTime);
                                XTestFakeKeyEvent(x, code, False, CurrentTime);
                                XSync(x, False);
                                continue;
                            }
                            const std::string text = line.substr(5) + "\n";
                            ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
                        }
                    }
                };
                stalled = watchForStall(pid, output, std::chrono::milliseconds(2), passOn);
                if (fd >= 0) {
                    close(fd);
                }
                if (x != nullptr) {
                    XCloseDisplay(x);
                }
            },
            std::chrono::seconds(280));
        result.stalled = stalled;
        for (const std::string& line : lines(result.run.out)) {
            if (line.rfind("case ", 0) == 0) {
                result.lastCase = line.substr(5);
            }
        }
        result.swept = result.run.out.find("\nsweep done ") != std::string::npos;
        result.where = result.swept             ? std::string("at exit, after every case")
                       : result.lastCase.empty() ? std::string("before the first case")
                                                 : "in case " + result.lastCase;
        return result;
    }

    // What every run must show: frames that kept coming, a clean end, a
    // recipe for each key.
    static void expectClean(const SweepRun& r)
    {
        EXPECT_FALSE(r.stalled) << "the frames stopped " << r.where;
        EXPECT_EQ(r.run.status, 0) << r.where << "\n"
                                   << r.run.err.substr(r.run.err.size() > 20000 ? r.run.err.size() - 20000 : 0)
                                   << "\nthe script's last lines:\n"
                                   << r.run.out.substr(r.run.out.size() > 2000 ? r.run.out.size() - 2000 : 0);
        for (const std::string& line : linesWith(r.run.out, {"no recipe for ", "sweep failed", "console refused"})) {
            ADD_FAILURE() << line;
        }
    }
};

class CallbackSweepTest : public CallbackSweep, public ::testing::WithParamInterface<SweepParam> {};

// Removing, dropping, firing again and raising, many cases to a run.
TEST_P(CallbackSweepTest, EveryCallbackSurvivesWhatItsHandlerDoes)
{
    const SweepRun r = sweep(GetParam().keys, {"remove", "removeParent", "drop", "again", "raise"});
    expectClean(r);
    ASSERT_TRUE(r.swept) << r.where;
    const size_t done = r.run.out.find("\nsweep done ");
    const std::string summary = r.run.out.substr(done + 1, r.run.out.find('\n', done + 1) - done - 1);
    const std::string never = summary.substr(summary.find("never called:") + 13);
    EXPECT_TRUE(never.find_first_not_of(' ') == std::string::npos) << "handlers never called: " << never;
}

class CallbackEndsDirectorTest : public CallbackSweep, public ::testing::WithParamInterface<SweepParam> {};

// Ending the director from the handler ends the run, cleanly: a run for each
// way of firing the callback.
TEST_P(CallbackEndsDirectorTest, TheRunEndsCleanly)
{
    for (int way = 1; way <= 8; ++way) {
        const SweepRun r = sweep(GetParam().keys, {"end"}, way);
        if (r.run.out.find("\nno such way\n") != std::string::npos) {
            EXPECT_GT(way, 1) << "no way to fire " << GetParam().keys[0];
            break;
        }
        SCOPED_TRACE(r.lastCase);
        expectClean(r);
        EXPECT_NE(r.run.out.find("\nfired 1\n"), std::string::npos) << "the handler was never called";
        EXPECT_FALSE(r.swept) << "the run went on after the director ended";
    }
}

// The callbacks that keys fire, in a window on an X server of the test's own:
// every action in one run, then a run for each ending the director.
TEST_F(CallbackSweep, CallbacksOfKeysSurviveWhatTheirHandlersDo)
{
    const std::string xvfb = kite_test::findXvfb();
    if (xvfb.empty()) {
        GTEST_SKIP() << "no Xvfb binary on PATH";
    }
    kite_test::PrivateXServer server;
    const std::string error = server.start(xvfb);
    ASSERT_TRUE(error.empty()) << error;
    const ScopedEnv noDriverLeaks = noDriverLeakChecks();
    const ScopedEnv onServer("DISPLAY", server.display());
    const std::vector<std::string> keys(std::begin(kByKeys), std::end(kByKeys));
    const SweepRun all = sweep(keys, {"remove", "removeParent", "drop", "again", "raise"}, 0, server.display());
    expectClean(all);
    EXPECT_TRUE(all.swept) << all.where;
    EXPECT_NE(all.run.out.find("never called: \n"), std::string::npos) << all.run.out;
    for (const std::string& key : keys) {
        const SweepRun ended = sweep({key}, {"end"}, 1, server.display());
        SCOPED_TRACE(ended.lastCase);
        expectClean(ended);
        EXPECT_NE(ended.run.out.find("\nfired 1\n"), std::string::npos) << "the handler was never called";
    }
}

std::vector<SweepParam> sweepParams()
{
    std::vector<SweepParam> params;
    const std::vector<std::string> keys = sweptMethods();
    for (int shard = 0; shard < kShards; ++shard) {
        SweepParam p;
        p.name = "Shard" + std::to_string(shard);
        for (size_t i = 0; i < keys.size(); ++i) {
            if (static_cast<int>(i % kShards) == shard) {
                p.keys.push_back(keys[i]);
            }
        }
        params.push_back(p);
    }
    return params;
}

std::vector<SweepParam> endParams()
{
    std::vector<SweepParam> params;
    for (const std::string& key : sweptMethods()) {
        SweepParam p;
        for (char c : key) {
            p.name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        p.keys = {key};
        params.push_back(p);
    }
    return params;
}

void PrintTo(const SweepParam& param, std::ostream* os)
{
    *os << param.name;
}

std::string paramName(const ::testing::TestParamInfo<SweepParam>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Batches, CallbackSweepTest, ::testing::ValuesIn(sweepParams()), paramName);
INSTANTIATE_TEST_SUITE_P(EndDirector, CallbackEndsDirectorTest, ::testing::ValuesIn(endParams()), paramName);

// Every callback method the sweep names is one of the index's (the index
// names every callback method the sweep runs: a method without a recipe
// fails the sweep's runs).
TEST(CallbackSweepIndexTest, EveryCallbackMethodOfTheIndexIsSwept)
{
    const std::vector<std::string> keys = callbackMethods();
    ASSERT_GT(keys.size(), 20u);
    std::set<std::string> all(keys.begin(), keys.end());
    for (const auto& l : kLeftOut) {
        EXPECT_EQ(all.count(l.key), 1u) << l.key << " is left out but the index has no such callback method";
    }
    for (const char* key : kByKeys) {
        EXPECT_EQ(all.count(key), 1u) << key << " is swept by keys but the index has no such callback method";
    }
}

} // namespace

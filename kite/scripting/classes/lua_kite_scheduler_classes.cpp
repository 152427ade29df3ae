// Timers, the scheduler, the file utilities and the listener and event
// classes of the director's area.

#include "kite/scripting/classes/lua_kite_classes.h"

#include "kite/foundation/EventAcceleration.h"
#include "kite/foundation/EventCustom.h"
#include "kite/foundation/EventFocus.h"
#include "kite/foundation/EventListenerAcceleration.h"
#include "kite/foundation/EventListenerCustom.h"
#include "kite/foundation/EventListenerFocus.h"
#include "kite/foundation/EventListenerKeyboard.h"
#include "kite/foundation/EventListenerMouse.h"
#include "kite/foundation/EventListenerTouch.h"
#include "kite/foundation/EventMouse.h"
#include "kite/foundation/FileUtils.h"
#include "kite/foundation/Scheduler.h"
#include "kite/scripting/host/LuaClassBinding.h"

namespace kite {

namespace {

// The file utilities are not reference counted: a userdata kept across
// destroyInstance names a deleted object and reaches only the live one.
bool liveFileUtils(FileUtils* files)
{
    // Only the addresses are compared, so an old pointer is not dereferenced to find out whether
    // it is still current.
    return files == FileUtils::getInstance();
}

} // namespace

// Exposes the timer's interval, update, trigger and cancel methods. There is no create or new row,
// so scripts can drive a timer they are handed but cannot make one through this table.
int lua_register_kite_Timer(lua_State* L)
{
    using S = LuaBind<Timer, "kt.Timer">;
    static const LuaMethod methods[] = {
        {"getInterval", S::method<&Timer::getInterval>},
        {"setupTimerWithInterval", S::method<&Timer::setupTimerWithInterval>},
        {"setInterval", S::method<&Timer::setInterval>},
        {"update", S::method<&Timer::update>},
        {"trigger", S::method<&Timer::trigger>},
        {"cancel", S::method<&Timer::cancel>},
    };
    return S::registerClass(L, "kt.Ref", methods);
}

// The rows cover the time scale and construction only, so a scheduler made with new offers no
// method here for adding callbacks to it.
int lua_register_kite_Scheduler(lua_State* L)
{
    using S = LuaBind<Scheduler, "kt.Scheduler">;
    static const LuaMethod methods[] = {
        {"setTimeScale", S::method<&Scheduler::setTimeScale>},
        {"getTimeScale", S::method<&Scheduler::getTimeScale>},
        {"new", S::function<[] { return luaNew<Scheduler>(); }>},
    };
    return S::registerClass(L, "kt.Ref", methods);
}

// Passes liveFileUtils to the binding as a third template argument, which the other classes here
// do without, because these objects are not reference counted. Most rows forward directly;
// writeToFile is the exception, as it must settle the target path before anything is written.
int lua_register_kite_FileUtils(lua_State* L)
{
    using S = LuaBind<FileUtils, "kt.FileUtils", liveFileUtils>;
    using F = FileUtils;
    // destroyInstance and getInstance are passed as plain function pointers and take no object, so
    // a script can call getInstance again after destroying the old one.
    static const LuaMethod methods[] = {
        {"fullPathForFilename", S::method<&F::fullPathForFilename>},
        {"getStringFromFile", S::method<&F::getStringFromFile>},
        {"setFilenameLookupDictionary", S::method<&F::setFilenameLookupDictionary>},
        {"isAbsolutePath", S::method<&F::isAbsolutePath>},
        {"loadFilenameLookup", S::method<&F::loadFilenameLookup>},
        {"isPopupNotify", S::method<&F::isPopupNotify>},
        {"getValueVectorFromFile", S::method<&F::getValueVectorFromFile>},
        {"getSearchPaths", S::method<&F::getSearchPaths>},
        {"writeToFile", S::method<[](F* f, const ValueMap& dict, const std::string& path) {
             // A script writes only into the writable directory.
             std::string full;
             // The order matters: resolveWritableFile fills in full and decides whether the path
             // is acceptable, and on a refusal the short-circuit keeps writeToFile from running.
             // The write uses full, not the script's path. The script gets true only if both steps
             // succeed, and false does not say which one failed.
             return f->resolveWritableFile(path, full, "FileUtils:writeToFile") && f->writeToFile(dict, full);
         }>},
        {"getValueMapFromFile", S::method<&F::getValueMapFromFile>},
        {"setSearchPaths", S::method<&F::setSearchPaths>},
        {"setSearchResolutionsOrder", S::method<&F::setSearchResolutionsOrder>},
        {"addSearchResolutionsOrder", S::method<&F::addSearchResolutionsOrder>},
        {"addSearchPath", S::method<&F::addSearchPath>},
        {"isFileExist", S::method<&F::isFileExist>},
        {"purgeCachedEntries", S::method<&F::purgeCachedEntries>},
        {"fullPathFromRelativeFile", S::method<&F::fullPathFromRelativeFile>},
        {"setPopupNotify", S::method<&F::setPopupNotify>},
        {"getSearchResolutionsOrder", S::method<&F::getSearchResolutionsOrder>},
        {"getWritablePath", S::method<&F::getWritablePath>},
        {"destroyInstance", S::function<&F::destroyInstance>},
        {"getInstance", S::function<&F::getInstance>},
    };
    return S::registerClass(L, "", methods);
}

// Adds the swallow flag, which the all-at-once listener below has no rows for. Neither class has a
// create or new row.
int lua_register_kite_EventListenerTouchOneByOne(lua_State* L)
{
    using S = LuaBind<EventListenerTouchOneByOne, "kt.EventListenerTouchOneByOne">;
    static const LuaMethod methods[] = {
        {"isSwallowTouches", S::method<&EventListenerTouchOneByOne::isSwallowTouches>},
        {"setSwallowTouches", S::method<&EventListenerTouchOneByOne::setSwallowTouches>},
    };
    return S::registerClass(L, "kt.EventListener", methods);
}

// Registered without a method table: this only ties the class name to its C++ type and its base,
// kt.EventListener. The other classes without rows below follow the same pattern, so giving one a
// method means adding a table as in kt.EventMouse.
int lua_register_kite_EventListenerTouchAllAtOnce(lua_State* L)
{
    return LuaBind<EventListenerTouchAllAtOnce, "kt.EventListenerTouchAllAtOnce">::registerClass(L, "kt.EventListener");
}

int lua_register_kite_EventListenerKeyboard(lua_State* L)
{
    return LuaBind<EventListenerKeyboard, "kt.EventListenerKeyboard">::registerClass(L, "kt.EventListener");
}

// Exposes the mouse event for reading and writing, so a script can build one with new and then
// fill in button, scroll and cursor values. This is an event and not a listener, hence the base
// kt.Event.
int lua_register_kite_EventMouse(lua_State* L)
{
    using S = LuaBind<EventMouse, "kt.EventMouse">;
    using E = EventMouse;
    // new requires the event type, and no row here changes it afterwards.
    static const LuaMethod methods[] = {
        {"getMouseButton", S::method<&E::getMouseButton>},
        {"setScrollData", S::method<&E::setScrollData>},
        {"setMouseButton", S::method<&E::setMouseButton>},
        {"getScrollY", S::method<&E::getScrollY>},
        {"getScrollX", S::method<&E::getScrollX>},
        {"getCursorX", S::method<&E::getCursorX>},
        {"getCursorY", S::method<&E::getCursorY>},
        {"setCursorPosition", S::method<&E::setCursorPosition>},
        {"new", S::function<[](E::MouseEventType type) { return luaNew<EventMouse>(type); }>},
    };
    return S::registerClass(L, "kt.Event", methods);
}

int lua_register_kite_EventListenerMouse(lua_State* L)
{
    return LuaBind<EventListenerMouse, "kt.EventListenerMouse">::registerClass(L, "kt.EventListener");
}

// Has kt.Event as its base, while its listener below has kt.EventListener; keep the two bases
// apart when adding such a pair.
int lua_register_kite_EventAcceleration(lua_State* L)
{
    return LuaBind<EventAcceleration, "kt.EventAcceleration">::registerClass(L, "kt.Event");
}

int lua_register_kite_EventListenerAcceleration(lua_State* L)
{
    return LuaBind<EventListenerAcceleration, "kt.EventListenerAcceleration">::registerClass(L, "kt.EventListener");
}

// The event's name is given to new and can be read back with getEventName; there is no setter row,
// so a script that needs another name makes another event.
int lua_register_kite_EventCustom(lua_State* L)
{
    using S = LuaBind<EventCustom, "kt.EventCustom">;
    static const LuaMethod methods[] = {
        {"getEventName", S::method<&EventCustom::getEventName>},
        {"new", S::function<[](const std::string& name) { return luaNew<EventCustom>(name); }>},
    };
    return S::registerClass(L, "kt.Event", methods);
}

// Only names the type and its base; the callback a custom listener runs cannot be set through any
// row here.
int lua_register_kite_EventListenerCustom(lua_State* L)
{
    return LuaBind<EventListenerCustom, "kt.EventListenerCustom">::registerClass(L, "kt.EventListener");
}

// Unlike kt.EventMouse and kt.EventCustom, this event has no new row, so the table gives scripts
// no way to construct one.
int lua_register_kite_EventFocus(lua_State* L)
{
    return LuaBind<EventFocus, "kt.EventFocus">::registerClass(L, "kt.Event");
}

int lua_register_kite_EventListenerFocus(lua_State* L)
{
    return LuaBind<EventListenerFocus, "kt.EventListenerFocus">::registerClass(L, "kt.EventListener");
}

} // namespace kite

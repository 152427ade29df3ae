/*
 * Connects the scripts with the game platform service, in both directions. A raw binding checks
 * its arguments, stores the script's callback under a name and calls the native operation; the
 * answer goes out through execute_lua under that same name, either at once or when the service
 * notifies PlatformBridge. construct_with_cpp prepares the global tables and schedules
 * InfScheduler, while start_game_platform and stop_game_platform attach and detach the observer.
 * The initialised flag and the last setup text are the state kept here, and reset_bridge_state
 * clears both.
 */
#include "client/InfBridge.h"

#include "client/InfScheduler.h"
#include "client/LuaCall.h"
#include "client/NativeModules.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/Scheduler.h"
#include "kite/scripting/host/LuaBasicConversions.h"
#include "kite/scripting/host/LuaStack.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <atomic>
#include <mutex>

namespace inf {

const char* const kLoginMultiInfo =
    "{\"data\":[{\"channel\":\"weixin\",\"image\":\"inf/weixin.png\"},{\"channel\":\"qq\",\"image\":\"inf/qq.png\"}]}";

namespace {

// Set by the first init_with_lua and cleared by reset_bridge_state.
std::atomic<bool> g_initialised{false};
std::mutex g_setupMutex;
std::string g_lastSetupText;

PlatformBridge& bridge()
{
    // Never deleted, because start_game_platform gives the service its address as observer.
    static PlatformBridge* instance = new PlatformBridge();
    return *instance;
}

} // namespace

// ---- script functions -------------------------------------------------------

bool valid()
{
    return g_initialised.load();
}

int platform_flags()
{
    return 1;
}

void logout()
{
    cpp_log("inf", "inf::logout\n");
    GamePlatformService* service = gamePlatformService();
    if (service != nullptr && service->isLoggedIn()) {
        service->logout(0);
    }
}

void open(const std::string&, double x, double y, double z, double w)
{
    cpp_log("inf", "inf::open: x[%d] y[%d] z[%d] w[%d]\n", truncToInt32(x), truncToInt32(y), truncToInt32(z), truncToInt32(w));
}

void close(const std::string& name)
{
    cpp_log("inf", "inf::close: name[%s]\n", name.c_str());
}

void setup(const std::string& text)
{
    {
        // Stored before parsing, so last_setup_text also returns text that is not valid JSON. The
        // inner block releases the lock before the parse.
        std::lock_guard<std::mutex> guard(g_setupMutex);
        g_lastSetupText = text;
    }
    rapidjson::Document doc;
    // The iterative parser keeps its state on the heap, so deeply nested text does not use up the
    // call stack.
    doc.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
    if (doc.HasParseError()) {
        cpp_log("inf", "inf::setup: %s\n", rapidjson::GetParseError_En(doc.GetParseError()));
        return;
    }
    // Gives 0 for a missing member or one that is no int, such as "12" in quotes or 3.5. The
    // object test comes first because text like [1] parses well, yet FindMember may only be used
    // on an object.
    auto integer = [&doc](const char* name) {
        if (!doc.IsObject()) {
            return 0;
        }
        auto it = doc.FindMember(name);
        return it != doc.MemberEnd() && it->value.IsInt() ? it->value.GetInt() : 0;
    };
    auto string = [&doc](const char* name) {
        if (!doc.IsObject()) {
            return std::string();
        }
        auto it = doc.FindMember(name);
        if (it == doc.MemberEnd() || !it->value.IsString()) {
            return std::string();
        }
        // The explicit length keeps any NUL character inside the string.
        return std::string(it->value.GetString(), it->value.GetStringLength());
    };
    int sid = integer("sid");
    int rid = integer("rid");
    int level = integer("level");
    int vipLevel = integer("vip_level");
    std::string sname = string("sname");
    std::string aid = string("aid");
    std::string rname = string("rname");
    std::string host = string("host");
    std::string platform = string("platform");
    cpp_log("inf",
            "inf::setup: platform[%s] host[%s] sid[%d] sname[%s] aid[%s] rid[%d] rname[%s] level[%d], "
            "vip_level[%d]\n",
            platform.c_str(), host.c_str(), sid, sname.c_str(), aid.c_str(), rid, rname.c_str(), level, vipLevel);
}

void doSetExtData(const std::string&)
{
}

std::string get_login_multi_info()
{
    return kLoginMultiInfo;
}

void user_center()
{
    if (GamePlatformService* service = gamePlatformService()) {
        service->enterUserCenter(0);
    }
}

// ---- native operations -----------------------------------------------------

void init_with_lua()
{
    cpp_log("inf", "inf::init_with_lua\n");
    // exchange sets the flag and returns its old value in one step, so of several calls only the
    // first reports "succeed", until reset_bridge_state.
    if (g_initialised.exchange(true)) {
        return;
    }
    execute_lua("init_with_lua", "succeed");
}

void login(const std::string& user, const std::string& password)
{
    cpp_log("inf", "inf::login: user[%s]\n", user.c_str());
    // The service is not asked: success is reported at once, with both arguments handed back.
    execute_lua("login", "succeed", user, password);
}

void login_custom(const std::string& extra)
{
    cpp_log("inf", "inf::login_custom: %s\n", extra.c_str());
    // Nothing is reported here. The answer comes later from loginFinished or leavedSDKPlatform,
    // under the same name; extra goes only to the log.
    if (GamePlatformService* service = gamePlatformService()) {
        service->login(0);
    }
}

void register_user(const std::string& first, const std::string& second)
{
    // The first text is passed twice: "a" and "b" arrive as "succeed", "a", "a", "b".
    execute_lua("register", "succeed", first, first, second);
}

// ---- raw bindings ------------------------------------------------------------

int lua_inf_init(lua_State* L)
{
    int argc = lua_gettop(L);
    if (argc < 1) {
        cpp_log("error", "info.init param count[%d] error!\n", argc);
        return 0;
    }
    if (!lua_isfunction(L, 1)) {
        cpp_log("error", "info.init param error\n");
        return 0;
    }
    // Stored first, because init_with_lua reports under this name straight away.
    store_inf_callback(L, "init_with_lua", 1);
    init_with_lua();
    return 0;
}

int lua_inf_login(lua_State* L)
{
    int argc = lua_gettop(L);
    if (argc != 3) {
        cpp_log("error", "info.login param count[%d] error!\n", argc);
        return 0;
    }
    // The callback comes last here, whereas register and login_custom take it as their first
    // argument.
    if (!lua_isfunction(L, 3)) {
        cpp_log("error", "info.login param error\n");
        return 0;
    }
    std::string user = argument_text(L, 1);
    std::string password = argument_text(L, 2);
    store_inf_callback(L, "login", 3);
    login(user, password);
    return 0;
}

int lua_inf_login_custom(lua_State* L)
{
    int argc = lua_gettop(L);
    std::string extra;
    // The second argument is optional and may be a string or a number. With any other kind, such
    // as a boolean, the error is logged and the login still goes ahead with an empty extra.
    if (argc == 2 && (lua_type(L, 2) == LUA_TSTRING || lua_type(L, 2) == LUA_TNUMBER)) {
        extra = argument_text(L, 2);
    } else if (argc != 1) {
        cpp_log("error", "info.login_custom param error\n");
    }
    if (argc >= 1 && lua_isfunction(L, 1)) {
        store_inf_callback(L, "login_custom", 1);
        login_custom(extra);
    } else {
        cpp_log("error", "info.login_custom param error\n");
    }
    return 0;
}

int lua_inf_register(lua_State* L)
{
    int argc = lua_gettop(L);
    if (argc != 3) {
        cpp_log("error", "info.register param count[%d] error!\n", argc);
        return 0;
    }
    std::string first = argument_text(L, 2);
    std::string second = argument_text(L, 3);
    store_inf_callback(L, "register", 1);
    register_user(first, second);
    return 0;
}

// ---- start-up ----------------------------------------------------------------

void construct_with_cpp(kite::Scheduler* scheduler)
{
    cpp_log("inf", "inf::construct_with_cpp\n");
    if (kite::LuaStack* stack = luaseq::script_stack()) {
        lua_State* L = stack->getLuaState();
        stack->callScope([L] {
            // A new table replaces the one from an earlier call, along with whatever it held.
            lua_newtable(L);
            lua_setglobal(L, "__inf_callback");
            lua_getglobal(L, "inf");
            // An existing inf table is kept and only added to; a value of another type is
            // replaced.
            if (!lua_istable(L, -1)) {
                lua_pop(L, 1);
                lua_newtable(L);
                // lua_setglobal pops what it stores, so a second reference is pushed to keep the
                // table on the stack for the fields below.
                lua_pushvalue(L, -1);
                lua_setglobal(L, "inf");
            }
            lua_pushinteger(L, 1);
            // The table is at -2 because the integer lies above it; lua_setfield pops the integer
            // again.
            lua_setfield(L, -2, "f_login_custom");
            lua_pushinteger(L, 2);
            lua_setfield(L, -2, "f_login_multi");
            lua_pop(L, 1);
            return 0;
        });
    }
    // Done even when there is no script stack. It repeats forever because jobs may be posted to
    // InfScheduler at any time.
    if (scheduler != nullptr) {
        scheduler->schedule(KT_SCHEDULE_SELECTOR(InfScheduler::update), InfScheduler::getInstance(), 0.0f,
                            kite::kRepeatForever, 0.0f, false);
    }
}

void reset_bridge_state()
{
    g_initialised.store(false);
    std::lock_guard<std::mutex> guard(g_setupMutex);
    g_lastSetupText.clear();
}

std::string last_setup_text()
{
    // The copy to return is made while the lock is held.
    std::lock_guard<std::mutex> guard(g_setupMutex);
    return g_lastSetupText;
}

// ---- notifications -----------------------------------------------------------

void PlatformBridge::sdkInitFinished()
{
}

void PlatformBridge::loginFinished()
{
    GamePlatformService* service = gamePlatformService();
    if (service == nullptr) {
        return;
    }
    PlatformUser user = service->currentUser();
    service->showToolbar(3, true);
    // Completes what login_custom began: the callback stored under that name receives the user and
    // session ids.
    execute_lua("login_custom", "succeed", user.userId, user.sessionId);
}

void PlatformBridge::didLogout()
{
    // The notification may come on any thread: the scripts hear it on the
    // main thread, through the job queue.
    call_lua("Command.run", "loading logout");
}

void PlatformBridge::leavedSDKPlatform(int leavingType)
{
    // Other leaving types are ignored. The three strings match the shape loginFinished sends, with
    // an empty one in place of "succeed".
    if (leavingType == 1) {
        execute_lua("login_custom", "", "", "");
    }
}

void start_game_platform(long long appId)
{
    GamePlatformService* service = gamePlatformService();
    if (service == nullptr) {
        return;
    }
    // The observer is set before initialise, so that a notification raised during that call
    // already reaches the bridge.
    service->setObserver(&bridge());
    service->initialise(appId, 4, false);
}

void stop_game_platform()
{
    if (GamePlatformService* service = gamePlatformService()) {
        // Only detaches the bridge; the object stays and can be set again by a later start.
        service->setObserver(nullptr);
    }
}

} // namespace inf

#pragma once
// The platform-service bridge: the scripts' `inf` module over the installed
// game-platform service (client/platform/PlatformServices.h), and the
// observer that turns the service's notifications into script callbacks.
//
// Results reach the scripts as calls of __inf_callback.<name> (stored by the
// raw bindings below) through the main-thread job queue, on the next frame;
// the service's logout notification reaches `Command.run("loading logout")`
// the same way. Script functions run on the main thread; the notifications
// may come on any thread. Log lines go to the tagged log under "inf", argument
// errors of the raw bindings under "error".

#include "client/platform/PlatformServices.h"

#include <string>

#include <lua.hpp>

namespace kite {
class Scheduler;
}

namespace inf {

// inf.get_login_multi_info's text.
extern const char* const kLoginMultiInfo;

// ---- script functions (converting bindings) --------------------------------

// The initialised flag (set by the first inf.init).
bool valid();
// Always 1.
int platform_flags();
// Logs "inf::logout"; asks the service to log out when it has a user.
void logout();
// Logs "inf::open: x[..] y[..] z[..] w[..]" with the numbers as integers.
void open(const std::string& name, double x, double y, double z, double w);
// Logs "inf::close: name[..]".
void close(const std::string& name);
// Keeps the text and logs what it reads from it (a JSON object): sid, rid,
// level, vip_level as integers (0 when missing or not an integer), sname, aid,
// rname, host, platform as strings ("" when missing or not a string). A text
// that does not parse is logged with the parser's message and changes nothing
// else.
void setup(const std::string& text);
// Does nothing.
void doSetExtData(const std::string& text);
std::string get_login_multi_info();
// Opens the service's account centre.
void user_center();

// ---- native operations behind the raw bindings ---------------------------

// Logs "inf::init_with_lua"; the first time, sets the initialised flag and
// posts the job "init_with_lua" with ("succeed").
void init_with_lua();
// Logs the attempt with the user name (never the password); posts the job
// "login" with ("succeed", user, password).
void login(const std::string& user, const std::string& password);
// Logs "inf::login_custom: <extra>" and opens the service's login.
void login_custom(const std::string& extra);
// Posts the job "register" with ("succeed", first, first, second).
void register_user(const std::string& first, const std::string& second);

// ---- raw bindings ------------------------------------------------------------

int lua_inf_init(lua_State* L);          // inf.init(callback)
int lua_inf_login(lua_State* L);         // inf.login(user, password, callback)
int lua_inf_login_custom(lua_State* L);  // inf.login_custom(callback [, extra])
int lua_inf_register(lua_State* L);      // inf.register(callback, first, second)

// ---- start-up ------------------------------------------------------------

// Once at launch, after the native module table and before the entry script:
// logs "inf::construct_with_cpp"; sets the global __inf_callback to a new
// empty table, makes the global `inf` a table when it is not one and sets
// inf.f_login_custom = 1 and inf.f_login_multi = 2 (on the installed script
// engine's state); schedules the job queue's tick on `scheduler` every frame
// (not when null).
void construct_with_cpp(kite::Scheduler* scheduler);

// Back to the state at program start (not initialised, no setup text).
void reset_bridge_state();
// The text given to the last inf.setup.
std::string last_setup_text();

// The service's notifications, as the scripts hear them.
class PlatformBridge : public GamePlatformObserver {
public:
    // Nothing.
    void sdkInitFinished() override;
    // Reads the current user, shows the floating toolbar (place 3, old place)
    // and posts the job "login_custom" with ("succeed", user id, session id).
    void loginFinished() override;
    // Posts a job that calls Command.run("loading logout") on the main thread.
    void didLogout() override;
    // Leaving type 1: posts the job "login_custom" with ("", "", "").
    void leavedSDKPlatform(int leavingType) override;
};

// The application controller's part at start-up: the bridge observes the
// installed service, which is then initialised with the app's id (screen
// orientation 4, not continuing when the update check fails). Nothing
// without an installed service.
void start_game_platform(long long appId);
// The bridge stops observing the installed service (before it is destroyed).
void stop_game_platform();

} // namespace inf

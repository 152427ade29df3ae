// The system module (process end, alert, clocks, the log hand-over, device
// information) and the wdebug hooks into the object log.

#include "client/DeviceInfo.h"
#include "client/LuaCall.h"
#include "client/NativeModules.h"
#include "client/Socket.h"

#include "kite/director/Console.h"
#include "kite/director/Director.h"
#include "kite/foundation/CrashGuard.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/Ref.h"
#include "kite/foundation/Scheduler.h"
#include "kite/platform/Device.h"
#include "kite/scripting/host/LuaStack.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace {

// While these are null, system_time_sec() uses systemWallClock() and system_exit() uses std::exit.
std::atomic<int64_t (*)()> g_wallClock{nullptr};
std::atomic<void (*)(int)> g_processEnd{nullptr};

// The mutex is allocated once and not freed, so it stays usable while static objects are destroyed
// at exit. exitHook() does the same for the hook.
std::mutex& exitHookMutex()
{
    static auto* mutex = new std::mutex();
    return *mutex;
}

std::function<int()>& exitHook()
{
    static auto* hook = new std::function<int()>();
    return *hook;
}

int64_t systemWallClock()
{
    return static_cast<int64_t>(std::time(nullptr));
}

} // namespace

// The hook's return value becomes the exit status; with an empty hook the status is 0.
void system_set_exit_hook(std::function<int()> hook)
{
    std::lock_guard<std::mutex> lock(exitHookMutex());
    exitHook() = std::move(hook);
}

void system_set_process_end(void (*end)(int status))
{
    g_processEnd.store(end);
}

// Shuts down in a fixed order: network, console, director, exit hook, output flush, then the end
// function. If a replacement end function returns, so does this call.
void system_exit()
{
    // The socket thread first: nothing may arrive or be sent from now on.
    net::shutdown();
    // With no director there is no console or Lua side to end here, and the exit goes on with the
    // hook.
    if (kite::Director* director = kite::Director::peekInstance()) {
        if (kite::Console* console = director->getConsole()) {
            console->stop();
        }
        director->endToLua();
    }
    // The hook is copied under the lock and called after its release. A hook that itself calls
    // system_set_exit_hook() would otherwise block on the mutex its own thread holds.
    std::function<int()> hook;
    {
        std::lock_guard<std::mutex> lock(exitHookMutex());
        hook = exitHook();
    }
    const int status = hook ? hook() : 0;
    // Flushed here because a function given to system_set_process_end() need not flush the
    // standard streams as std::exit does.
    std::fflush(stdout);
    std::fflush(stderr);
    void (*end)(int) = g_processEnd.load();
    (end != nullptr ? end : std::exit)(status);
}

void system_msgbox(const std::string& message, const std::string& title)
{
    kite::MessageBox(message.c_str(), title.c_str());
}

// The clock must return whole seconds. Passing null goes back to the system time;
// system_time_msec() is unaffected.
void system_set_wall_clock(int64_t (*clock)())
{
    g_wallClock.store(clock);
}

// Reads the steady clock, so the value is good for measuring intervals and is not a time of day.
// The integer division drops part milliseconds: 1999999 ns gives 1.
double system_time_msec()
{
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::steady_clock::now().time_since_epoch())
                  .count();
    return static_cast<double>(ns / 1000000);
}

double system_time_sec()
{
    int64_t (*clock)() = g_wallClock.load();
    return static_cast<double>((clock != nullptr ? clock : systemWallClock)());
}

// Takes the pending entries and passes each one's two values to the script function LogMgr.log.
// Without a script stack the whole batch goes to cpp_log_write_unseen().
void system_cpp_log_progress()
{
    std::vector<CppLogEntry> lines = cpp_log_take();
    kite::LuaStack* stack = luaseq::script_stack();
    if (stack == nullptr) {
        cpp_log_write_unseen(lines);
        return;
    }
    lua_State* L = stack->getLuaState();
    // An entry that LogMgr.log did not take (no such function, or it raised)
    // goes to standard error rather than nowhere.
    std::vector<CppLogEntry> unseen;
    for (CppLogEntry& line : lines) {
        // Set only when the call returns 1. The entry is moved to unseen after the scope has
        // ended, since the lambda still reads it by reference.
        bool taken = false;
        stack->callScope([&] {
            luaseq::TCall log(L, "LogMgr.log");
            log.push(line.first);
            log.push(line.second);
            if (log.valid() && log.call() == 1) {
                log.pop_result();
                taken = true;
            }
            return 0;
        });
        if (!taken) {
            unseen.push_back(std::move(line));
        }
    }
    cpp_log_write_unseen(unseen);
}

// Collects the device values under the keys the map is read by; device_code and device_idfv carry
// the same getIDFV() value.
std::map<std::string, std::string> system_device_info()
{
    inf::Info* info = inf::Info::shareInfo();
    std::map<std::string, std::string> values;
    values["device_operators"] = info->getOperators();
    values["device_os_ver"] = info->getOS();
    values["device_net_info"] = info->getNetInfo();
    values["device_name"] = info->getName();
    values["device_resolution"] = info->getResolution();
    values["device_mac"] = info->getMac();
    values["device_ip"] = info->getIp();
    values["device_idfa"] = info->getAid();
    values["device_idfv"] = info->getIDFV();
    values["device_code"] = info->getIDFV();
    return values;
}

void wdebug_start_ktobj_log()
{
    kite::ktobjLogStart();
}

void wdebug_stop_ktobj_log()
{
    kite::ktobjLogStop();
}

std::vector<std::string> wdebug_get_ktobj_log()
{
    return kite::ktobjLogGet();
}

void wdebug_clear_ktobj_log()
{
    kite::ktobjLogClear();
}

void wdebug_test()
{
    // The signal is raised from a function the scheduler runs inside the next
    // main-loop turn rather than here: the guard's jump back must not cross
    // the Lua call that is running now.
    kite::Director* director = kite::Director::peekInstance();
    // A missing director and a missing scheduler both end in the logged refusal below.
    kite::Scheduler* scheduler = director != nullptr ? director->getScheduler() : nullptr;
    if (scheduler == nullptr) {
        cpp_log("error", "wdebug.test: no director, no crash guard to exercise\n");
        return;
    }
    scheduler->performFunctionInKiteThread([] {
        // Checked when the function runs, not when it is queued. Without a guard or other handler,
        // SIGTRAP's default action would end the process.
        if (kite::CrashGuard::inTurn()) {
            std::raise(SIGTRAP);
        } else {
            cpp_log("error", "wdebug.test: not inside a guarded main-loop turn, no signal raised\n");
        }
    });
}

void wdebug_open_status()
{
    kite::Director::getInstance()->createStatsLabel();
}

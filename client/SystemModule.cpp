// The system functions that need neither the director nor the console (clocks,
// the log hand-over, device information) and the object-log hooks of wdebug.

#include "client/DeviceInfo.h"
#include "client/LuaCall.h"
#include "client/NativeModules.h"

#include "kite/scripting/lua-bindings/manual/LuaStack.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/Ref.h"

#include <chrono>
#include <cstdint>
#include <ctime>

double system_time_msec()
{
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::steady_clock::now().time_since_epoch())
                  .count();
    return static_cast<double>(ns / 1000000);
}

int system_time_sec()
{
    return static_cast<int>(static_cast<int32_t>(std::time(nullptr)));
}

void system_cpp_log_progress()
{
    std::vector<CppLogEntry> lines = cpp_log_take();
    kite::LuaStack* stack = luaseq::script_stack();
    if (stack == nullptr) {
        return;
    }
    lua_State* L = stack->getLuaState();
    for (const CppLogEntry& line : lines) {
        stack->callScope([&] {
            luaseq::TCallExt<bool> log(L, "LogMgr.log");
            log(line.first, line.second);
            return 0;
        });
    }
}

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

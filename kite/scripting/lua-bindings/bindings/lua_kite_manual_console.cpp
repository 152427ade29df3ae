// The debug console's script commands.

#include "kite/scripting/lua-bindings/bindings/lua_kite_manual_core.h"

#include "kite/foundation/Console.h"
#include "kite/scripting/lua-bindings/generated/LuaClassBinding.h"

#include <chrono>
#include <thread>

namespace kite {

namespace {

// kt.Console: the console belongs to the director; its script commands.
using ConsoleS = LuaBind<Console, "kt.Console">;

const LuaMethod kConsoleMethods[] = {
    // The calling (main) thread sleeps; 0 or less returns at once.
    {"wait", ConsoleS::method<[](Console*, int milliseconds) {
         if (0 < milliseconds) {
             std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
         }
     }>},
    // Sends to a console client, known by the number that command handlers
    // receive; nothing else is written to.
    {"send", ConsoleS::method<[](Console* console, long client, const std::string& text) {
         if (0 < client) {
             console->send(static_cast<Console::ClientId>(client), text);
         }
     }>},
};

} // namespace

std::span<const LuaMethod> consoleManualMethods()
{
    return kConsoleMethods;
}

} // namespace kite

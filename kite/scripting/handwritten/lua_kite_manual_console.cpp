// The debug console's script commands.

#include "kite/scripting/handwritten/lua_kite_manual_core.h"

#include "kite/director/Console.h"
#include "kite/scripting/handwritten/lua_kite_handler_call.h"
#include "kite/scripting/host/LuaClassBinding.h"
#include "kite/scripting/host/LuaScriptHandlerMgr.h"
#include "kite/scripting/host/LuaStack.h"

#include <chrono>
#include <thread>

namespace kite {

namespace {

// kt.Console: the console belongs to the director; its script commands.
using ConsoleS = LuaBind<Console, "kt.Console">;

// A console command that runs a Lua handler. The console calls the command on
// its own thread, so the client and the argument text are handed to the main
// thread, where the handler (looked up again: it may have been replaced) gets
// them.
void addScriptCommand(Console* console, const ValueMap& info, LuaHandler handler)
{
    auto text = [&info](const char* key) {
        auto it = info.find(key);
        return it == info.end() ? std::string() : it->second.asString();
    };
    ScriptHandlerMgr* handlers = ScriptHandlerMgr::getInstance();
    const ScriptHandlerMgr::HandlerType kind = handlers->addCustomHandler(console, handler.ref());
    Console::Command command;
    command.name = text("name");
    command.help = text("help");
    command.callback = [console, kind](Console::ClientId client, const std::string& args) {
        console->onMainThread([console, kind, client, args] {
            const int id = ScriptHandlerMgr::getInstance()->getObjectHandler(console, kind);
            callScriptHandler(id, [&](LuaStack& stack) {
                stack.pushLong(static_cast<long>(client));
                stack.pushString(args.c_str(), static_cast<int>(args.size()));
                return 2;
            });
        });
    };
    console->addCommand(command);
}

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
    // A command of the given name and help text whose handler gets the client
    // and the text after the command name, on the main thread.
    {"addCommand", ConsoleS::method<&addScriptCommand>},
};

} // namespace

std::span<const LuaMethod> consoleManualMethods()
{
    return kConsoleMethods;
}

} // namespace kite

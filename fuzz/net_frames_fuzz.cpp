// Server bytes, as the socket thread receives them, through frame reassembly
// and the per-frame dispatch into Lua (holding, handlers, resend requests).

#include "client/MessageCodec.h"
#include "client/NetDispatch.h"
#include "client/SendBuffer.h"
#include "client/Socket.h"
#include "client/Trans.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/Ref.h"
#include "kite/foundation/ScriptEngine.h"
#include "kite/scripting/host/LuaEngine.h"

#include <lua.hpp>

#include <cstddef>
#include <cstdint>

namespace {

void quiet(const std::string&) {}

// The script engine, created and installed as the launch does: the dispatch
// reaches its state through it.
lua_State* setup()
{
    kite::LuaEngine* engine = kite::LuaEngine::getInstance();
    kite::ScriptEngineManager::getInstance()->setScriptEngine(engine);
    kite::PoolManager::getInstance()->getCurrentPool()->clear();
    lua_State* L = engine->getLuaStack()->getLuaState();
    trans_base_register(L);
    kite::setOutputSink(quiet);
    msg::set_max_resend_range(64);
    net::set_max_frame_length(64 * 1024);
    // A few bytes can declare tens of thousands of default elements; a small
    // value limit keeps each input cheap, and the limit's behaviour is the
    // same at any size.
    luaseq::set_decode_value_limit(1 << 10);
    const char* script = R"(
        trans.base.reg("Head", nil, {{"id","uint32"},{"a","uint32"},{"b","uint32"},{"seq","uint32"},
                                     {"c","uint32"},{"d","uint32"},{"e","uint32"}})
        trans.base.reg("Item", nil, {{"k","string"},{"v","double"},{"raw","bytes"}})
        trans.base.reg("Big", "Head", {{"list","array","Item"},{"byId","indices","int16"},
                                       {"byName","map","array","uint8"},{"text","string"}}, 1)
        trans.base.reg("Small", "Head", {{"n","int8"}}, 2)
        trans.base.reg("Held", "Head", {{"n","uint32"}}, 3)
        trans.base.reg("Lost", "Head", {}, 0x572B5E32)
        trans.call = {
            Big = function(m) local n = 0; for _ in pairs(m.list) do n = n + 1 end; return n end,
            Small = function(m) if m.n < 0 then error("negative") end end,
            Held = function(m) return m.n end,
            Lost = function() end,
        }
        release = false
        trans.isLockMsg = function(name) return name == "Held" and not release end
    )";
    if (luaL_dostring(L, script) != 0) {
        __builtin_trap();
    }
    return L;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static lua_State* L = setup();
    static unsigned runs = 0;
    if (size == 0) {
        return 0;
    }
    size_t chunk = (data[0] % 64) + 1;
    ++data;
    --size;

    net::FrameReassembler reassembler([](const unsigned char* payload, size_t n) { msg::push(payload, n); });
    for (size_t at = 0; at < size; at += chunk) {
        size_t n = size - at < chunk ? size - at : chunk;
        if (!reassembler.feed(data + at, n)) {
            wd::CStream lost = net::synthetic_message(msg::msg_id_disconnected);
            msg::push(lost.at(0), lost.length());
        }
    }
    int top = lua_gettop(L);
    lua_pushboolean(L, 0);
    lua_setglobal(L, "release");
    msg::dispatch();
    lua_pushboolean(L, 1);
    lua_setglobal(L, "release");
    // Each pass delivers at least one message; what its budget left waits
    // for the next.
    for (size_t pass = 0; pass <= size && (pass == 0 || msg::held() != 0); ++pass) {
        msg::dispatch();
    }
    if (lua_gettop(L) != top || msg::held() != 0 || msg::queued() != 0) {
        __builtin_trap();
    }
    net::send_buffer().clear();
    // What the input logged is dropped, so every input leaves the memory as
    // it found it (the leak check stays meaningful); the state's garbage is
    // collected in full only every so many inputs, its own collector keeping
    // up in between.
    cpp_log_take();
    if (++runs % 256 == 0) {
        lua_gc(L, LUA_GCCOLLECT, 0);
    }
    return 0;
}

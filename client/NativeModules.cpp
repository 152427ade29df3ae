/*
 * Lists the dotted Lua names together with the C functions behind them, binds that list into a Lua
 * state, and holds two stack helpers for bindings written by hand. A row made with
 * converting_thunk gets its argument checks and result conversion from the wrapped function's C++
 * signature, while a raw row receives the lua_State and handles its own stack. Registration simply
 * walks the table, so a new function reaches the scripts by gaining a row. Stored callbacks live
 * in a Lua global rather than in C++ memory, so each Lua state has its own set.
 */
#include "client/NativeModules.h"

#include "client/InfBridge.h"
#include "client/SystemServices.h"
#include "client/Voice.h"

using luaseq::converting_thunk;

const std::vector<NativeFunction>& native_module_table()
{
    // Built on the first call and kept afterwards, so the returned reference stays valid. A row
    // holds a bare pointer to its name, which is why the names are string literals. The wrapped
    // signature sets the least argument count: zlib.uncompress takes a stream and a size, so a
    // script passing one argument gets no result and no call.
    static const std::vector<NativeFunction> table = {
        {"wdebug.test", converting_thunk<&wdebug_test>},
        {"wdebug.open_status", converting_thunk<&wdebug_open_status>},
        {"wdebug.start_ktobj_log", converting_thunk<&wdebug_start_ktobj_log>},
        {"wdebug.stop_ktobj_log", converting_thunk<&wdebug_stop_ktobj_log>},
        {"wdebug.get_ktobj_log", converting_thunk<&wdebug_get_ktobj_log>},
        {"wdebug.clear_ktobj_log", converting_thunk<&wdebug_clear_ktobj_log>},
        {"system.device_info", converting_thunk<&system_device_info>},
        {"system.net_info", converting_thunk<&system_net_info>},
        {"system.exit", converting_thunk<&system_exit>},
        {"system.msgbox", converting_thunk<&system_msgbox>},
        {"system.setforbid", converting_thunk<&system_setforbid>},
        {"system.setauto", converting_thunk<&system_setauto>},
        {"system.time_msec", converting_thunk<&system_time_msec>},
        {"system.time_sec", converting_thunk<&system_time_sec>},
        {"system.cpp_log_progress", converting_thunk<&system_cpp_log_progress>},
        {"system.sendwechat", inf::lua_system_sendwechat},
        {"system.havewechat", converting_thunk<&inf::system_havewechat>},
        {"system.PasteString", converting_thunk<&inf::system_paste_string>},
        {"system.getIP", converting_thunk<&system_get_ip>},
        {"system.sendNotificaction", inf::lua_system_send_notification},
        {"system.open_url", converting_thunk<&inf::system_open_url>},
        {"system.cancleAllNotificaction", converting_thunk<&inf::system_cancel_all_notifications>},
        {"http.__row_request", converting_thunk<&http_row_request>},
        {"seq.write_stream_file", converting_thunk<&seq_write_stream_file>},
        {"seq.read_stream_file", converting_thunk<&seq_read_stream_file>},
        {"seq.stream_to_string", converting_thunk<&seq_stream_to_string>},
        {"seq.string_to_stream", converting_thunk<&seq_string_to_stream>},
        {"seq.stream_length", converting_thunk<&seq_stream_length>},
        {"seq.stream_to_object", seq_stream_to_object},
        {"seq.object_to_stream", seq_object_to_stream},
        {"state.add", converting_thunk<&state_add>},
        {"state.del", converting_thunk<&state_del>},
        {"state.has", converting_thunk<&state_has>},
        {"crypto.base64Decode", converting_thunk<&crypto_base64_decode>},
        {"crypto.base64Encode", converting_thunk<&crypto_base64_encode>},
        {"crypto.sha256Encode", converting_thunk<&crypto_sha256_encode>},
        {"record.start", inf::lua_record_start},
        {"record.stop", converting_thunk<&inf::record_stop>},
        {"record.isrecord", converting_thunk<&inf::record_isrecord>},
        {"record.getVolume", converting_thunk<&inf::record_get_volume>},
        {"record.speech_start", inf::lua_record_speech_start},
        {"record.speech_stop", converting_thunk<&inf::record_speech_stop>},
        {"record.speech_cancel", converting_thunk<&inf::record_speech_cancel>},
        {"writable.unlink", converting_thunk<&writable_unlink>},
        {"writable.mkdir", converting_thunk<&writable_mkdir>},
        {"writable.append", converting_thunk<&writable_append>},
        {"zlib.compress", converting_thunk<&zlib_compress>},
        {"zlib.uncompress", converting_thunk<&zlib_uncompress>},
        {"zlib.uncompress_files", converting_thunk<&zlib_uncompress_files>},
        {"inf.valid", converting_thunk<&inf::valid>},
        {"inf.platform_flags", converting_thunk<&inf::platform_flags>},
        {"inf.init", inf::lua_inf_init},
        {"inf.login", inf::lua_inf_login},
        {"inf.login_custom", inf::lua_inf_login_custom},
        {"inf.register", inf::lua_inf_register},
        {"inf.logout", converting_thunk<&inf::logout>},
        {"inf.open", converting_thunk<&inf::open>},
        {"inf.close", converting_thunk<&inf::close>},
        {"inf.setup", converting_thunk<&inf::setup>},
        {"inf.doSetExtData", converting_thunk<&inf::doSetExtData>},
        {"inf.get_login_multi_info", converting_thunk<&inf::get_login_multi_info>},
        {"inf.user_center", converting_thunk<&inf::user_center>},
    };
    return table;
}

void register_lua_api(lua_State* L)
{
    if (L == nullptr) {
        return;
    }
    for (const NativeFunction& row : native_module_table()) {
        luaseq::TRegister(L, row.name).bind(row.fn);
    }
}

std::string argument_text(lua_State* L, int idx)
{
    int type = lua_type(L, idx);
    // An index beyond the top has type LUA_TNONE and leaves here too. For the two types let
    // through, lua_tolstring gives a non-null pointer.
    if (type != LUA_TSTRING && type != LUA_TNUMBER) {
        return std::string();
    }
    lua_pushvalue(L, idx);
    size_t n = 0;
    const char* s = lua_tolstring(L, -1, &n);
    // Copied before the pop, since Lua guarantees the pointer only while the value is on the
    // stack. The explicit length keeps embedded zero bytes.
    std::string text(s, n);
    lua_pop(L, 1);
    return text;
}

void store_inf_callback(lua_State* L, const char* name, int idx)
{
    int top = lua_gettop(L);
    // The pushes below would shift what a relative index means, so it is made absolute first: with
    // top 3, -1 becomes 3. Pseudo-indices stay as they are, fail the range test below and store
    // nil.
    if (idx < 0 && idx > LUA_REGISTRYINDEX) {
        idx = top + idx + 1;
    }
    lua_getglobal(L, "__inf_callback");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        // lua_setglobal pops one copy; the other stays on top for the store below.
        lua_pushvalue(L, -1);
        lua_setglobal(L, "__inf_callback");
    }
    // Compared with the top saved on entry, because the table now sits at top + 1: with top 2, an
    // absent third argument would otherwise store the table inside itself. The nil stored instead
    // removes an earlier callback of that name.
    if (idx >= 1 && idx <= top) {
        lua_pushvalue(L, idx);
    } else {
        lua_pushnil(L);
    }
    lua_setfield(L, -2, name);
    lua_settop(L, top);
}

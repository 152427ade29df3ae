#pragma once
// The client's native module table for the scripts and the converting
// bindings that publish ordinary C++ functions to Lua.
//
// A converting binding wraps a function whose parameters are strings
// (std::string), numbers (double) or byte streams (wd::CStream) and whose
// result is nothing, a string, a boolean, an integer (int), a number (double),
// a byte stream, a string-to-string map or a list of strings. Its thunk returns
// nothing and calls nothing when Lua passed fewer arguments than the function
// takes; extra arguments are ignored. A string parameter takes the argument's
// exact bytes only when it is a Lua string (a number gives ""), a number
// parameter only a Lua number (anything else gives 0), and a stream parameter
// only a full userdata in the stream form (anything else gives an empty
// stream). Raw bindings are plain lua_CFunctions that do their own checks.

#include "client/LuaCall.h"
#include "client/Stream.h"
#include "client/StreamUserdata.h"
#include "kite/foundation/RegularFile.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <lua.hpp>

namespace luaseq {

namespace detail {

template <class T>
struct Arg;

template <>
struct Arg<std::string> {
    static std::string get(lua_State* L, int idx)
    {
        if (lua_type(L, idx) != LUA_TSTRING) {
            return std::string();
        }
        size_t n = 0;
        const char* s = lua_tolstring(L, idx, &n);
        return std::string(s, n);
    }
};

template <>
struct Arg<double> {
    static double get(lua_State* L, int idx)
    {
        return lua_type(L, idx) == LUA_TNUMBER ? static_cast<double>(lua_tonumber(L, idx)) : 0.0;
    }
};

template <>
struct Arg<wd::CStream> {
    static wd::CStream get(lua_State* L, int idx)
    {
        wd::CStream s;
        to_cstream(L, idx, s);
        return s;
    }
};

inline void push_result(lua_State* L, const std::string& v)
{
    lua_pushlstring(L, v.data(), v.size());
}
inline void push_result(lua_State* L, bool v)
{
    lua_pushboolean(L, v ? 1 : 0);
}
inline void push_result(lua_State* L, int v)
{
    lua_pushinteger(L, v);
}
inline void push_result(lua_State* L, double v)
{
    lua_pushnumber(L, v);
}
inline void push_result(lua_State* L, const wd::CStream& v)
{
    push_stream(L, v);
}
inline void push_result(lua_State* L, const std::map<std::string, std::string>& v)
{
    lua_createtable(L, 0, static_cast<int>(v.size()));
    for (const auto& [key, value] : v) {
        lua_pushlstring(L, key.data(), key.size());
        lua_pushlstring(L, value.data(), value.size());
        lua_rawset(L, -3);
    }
}
inline void push_result(lua_State* L, const std::vector<std::string>& v)
{
    lua_createtable(L, static_cast<int>(v.size()), 0);
    int i = 1;
    for (const auto& value : v) {
        lua_pushlstring(L, value.data(), value.size());
        lua_rawseti(L, -2, i++);
    }
}

template <class R, class... A, size_t... I>
int call_converted(lua_State* L, R (*fn)(A...), std::index_sequence<I...>)
{
    std::tuple<std::decay_t<A>...> args{Arg<std::decay_t<A>>::get(L, static_cast<int>(I) + 1)...};
    if constexpr (std::is_void_v<R>) {
        std::apply(fn, args);
        return 0;
    } else {
        R result = std::apply(fn, args);
        push_result(L, result);
        return 1;
    }
}

template <class R, class... A>
int call_converted(lua_State* L, R (*fn)(A...))
{
    if (lua_gettop(L) < static_cast<int>(sizeof...(A))) {
        return 0;
    }
    return call_converted(L, fn, std::index_sequence_for<A...>{});
}

} // namespace detail

// The C thunk of the converting binding of Fn.
template <auto Fn>
int converting_thunk(lua_State* L)
{
    return detail::call_converted(L, Fn);
}

} // namespace luaseq

// One row of the module table: a dotted Lua name and the C function bound to it
// (a converting thunk or a raw binding).
struct NativeFunction {
    const char* name;
    lua_CFunction fn;
};

// The rows in registration order.
const std::vector<NativeFunction>& native_module_table();

// Publishes every row of the module table into L, in order. Runs once at
// launch, after trans_base_register and before the entry script.
void register_lua_api(lua_State* L);

// Stores the value at idx (nil when idx is beyond the top) as
// __inf_callback[name], making __inf_callback an empty table first when it is
// not a table. Leaves the stack as it was.
void store_inf_callback(lua_State* L, const char* name, int idx);

// The text of a raw binding's argument: a string's bytes, a number's text
// (read from a copy, so the argument stays a number), "" for anything else.
std::string argument_text(lua_State* L, int idx);

// ---- http -----------------------------------------------------------------
//
// http.__row_request(url, tag, method, data) starts one request with the
// engine's HTTP client: a POST (with data as its body, none when empty) when
// method is exactly "POST", otherwise a GET. Its reports reach the scripts'
// own http.__row_call(tag, data, code, total, state) on the main thread:
//   progress: empty data, code = bytes received so far - 1, total = the
//             response's content length (0 when it sent none), state "progress"
//   finished: the whole body, code = total = the content length or, when that
//             is 0, the body's size, state "finished"
//   failed:   empty data, code = total = 0, state "failed"
// A missing or failing http.__row_call loses the report without a word.

void http_row_request(const std::string& url, const std::string& tag, const std::string& method,
                      const wd::CStream& data);

// ---- seq ------------------------------------------------------------------

void seq_write_stream_file(const std::string& path, const wd::CStream& stream);
wd::CStream seq_read_stream_file(const std::string& path);
std::string seq_stream_to_string(const wd::CStream& stream);
wd::CStream seq_string_to_stream(const std::string& text);
int seq_stream_length(const wd::CStream& stream);
int seq_stream_to_object(lua_State* L);  // raw
int seq_object_to_stream(lua_State* L);  // raw

// ---- state ----------------------------------------------------------------

// Numbers become unsigned 32-bit values: truncated toward zero and wrapped
// modulo 2^32 (NaN and infinities are 0). Results are the 32 bits as signed.
int state_add(double a, double b);
int state_del(double a, double b);
bool state_has(double a, double b);

// ---- crypto ---------------------------------------------------------------

std::string crypto_base64_decode(const std::string& text);
std::string crypto_base64_encode(const std::string& bytes);
// 64 lower-case hexadecimal characters.
std::string crypto_sha256_encode(const std::string& bytes);

// ---- files of the writable directory -------------------------------------
//
// Paths from the scripts are relative to the writable directory. An absolute
// path, or one whose ".." components climb above the directory, is refused
// with a logged error. Files are read and written beneath the directory
// (kite/foundation/RegularFile.h): a symbolic link is followed only to a
// target inside it. Directories are made and removed one component at a time
// without following links, and a link met by a removal is removed itself.

// Splits a script path into components, dropping empty and "." ones and
// taking each ".." back one component. False (with a logged error naming
// `what`) for an absolute path, a ".." above the directory, a path that comes
// back to the directory itself through "..", a path of more than
// kite::kMaxDepthBeneath components once taken back, or a zero byte (which
// would cut the name short).
bool writable_path_components(const std::string& path, const char* what, std::vector<std::string>& parts);
// Why writable_path_components refuses a path, without logging it.
enum class PathRefusal { NONE, ABSOLUTE, ZERO_BYTE, LEAVES, NAMES_DIRECTORY, TOO_DEEP };
PathRefusal writable_path_refusal(const std::string& path, std::vector<std::string>& parts);

// True when the part of path after its last '/' is a name (neither empty nor
// "."): only then can the path name a file rather than a directory.
bool path_names_file(const std::string& path);

// Creates the directories of `parts` under the directory `root` (absolute),
// each missing one with mode 0777. Errors are ignored.
void make_dirs(const std::string& root, const std::vector<std::string>& parts);
// Opens the directory reached from root through the first `count` parts,
// never through a symbolic link; with `create` each missing one is made on
// the way (mode 0777). A descriptor, or -1.
int open_dir_chain(const std::string& root, const std::vector<std::string>& parts, size_t count, bool create);
// Creates the last directory of parts (mode 0777) when the ones above exist.
void make_dir(const std::string& root, const std::vector<std::string>& parts);
// The components joined with '/'.
std::string join_components(const std::vector<std::string>& parts);
// Opens the regular file named by parts under root for reading, through a
// link only to a target inside root, and without waiting on a FIFO. A
// descriptor, or -1.
int open_file_for_reading(const std::string& root, const std::vector<std::string>& parts);
// Writes all n bytes to fd; false on an error.
bool write_fully(int fd, const void* bytes, size_t n);
// Removes the file, link or directory tree at `path` under root; backslashes
// count as '/'. Never removes root itself. Errors are ignored.
void remove_path(const std::string& root, const std::string& path);
// Appends (append true) or writes (append false) bytes to the file at path
// under root, creating its directories first, through a file replacement
// (kite/foundation/RegularFile.h). Logs "append: %s\n" or "write: %s\n" with
// the full path under "file"; a failure is logged under "error" and leaves
// the old file as it was. A path naming the directory itself ("", ".") is
// refused.
void append_file(const std::string& root, const std::string& path, const void* bytes, size_t n, bool append);

// Directories deeper than this are left in place by a removal (logged).
// Nothing made beneath the directory goes deeper (kite::kMaxDepthBeneath).
constexpr int kRemoveTreeMaxDepth = 128;
static_assert(kRemoveTreeMaxDepth >= static_cast<int>(kite::kMaxDepthBeneath));

void writable_unlink(const std::string& path);
void writable_mkdir(const std::string& path);
void writable_append(const std::string& path, const std::string& data);

// ---- zlib -----------------------------------------------------------------

wd::CStream zlib_compress(const wd::CStream& stream);
// size: a number of bytes; a negative, non-finite or too large size (above
// zlib_uncompress_limit()) gives an empty stream with a logged error.
wd::CStream zlib_uncompress(const wd::CStream& stream, double size);
bool zlib_uncompress_files(const std::string& zip, const std::string& dir);

// Extracts every entry of the archive at zip (a path under root) into dir
// (prefixed to each entry name as it is). 1 on success, -1 on failure.
int unzip_to_directory(const std::string& root, const std::string& zip, const std::string& dir);

constexpr size_t kDefaultUncompressLimit = 64u * 1024u * 1024u;
void zlib_set_uncompress_limit(size_t bytes);
size_t zlib_uncompress_limit();
// The most bytes one archive may extract in all; more is a failure.
constexpr unsigned long long kDefaultUnzipLimit = 1024ull * 1024ull * 1024ull;
void zlib_set_unzip_limit(unsigned long long bytes);
// The most entries (files and directories) one archive may hold; an archive
// with more is refused whole, before anything is extracted.
constexpr unsigned long long kDefaultUnzipEntryLimit = 10000;
void zlib_set_unzip_entry_limit(unsigned long long entries);
// Entry names are read into a buffer of this many bytes; longer names are cut.
constexpr size_t kZipNameLimit = 512;

// ---- system and wdebug ----------------------------------------------------

// Ends the client: stops the connection (joining its threads), the debug
// console and whatever the exit hook stops, asks the director to end, then
// ends the process with the hook's status (0 without a hook). Nothing of the
// client is left running while the process's static objects are destroyed.
void system_exit();
// What system_exit runs after its own stops and before the process ends: the
// launch finishes the run's work and stops its worker threads here, and
// answers the status the process ends with. Null removes it.
void system_set_exit_hook(std::function<int()> hook);
// How the process ends (std::exit by default); tests install their own.
void system_set_process_end(void (*end)(int status));
// The platform alert with the title, the message and one "OK" button.
void system_msgbox(const std::string& message, const std::string& title);

double system_time_msec();
// Whole seconds since 1970 as a Lua number, so it goes on past 2038.
double system_time_sec();
// The wall clock system_time_sec reads (seconds since 1970); null restores
// the system clock. Tests install their own.
void system_set_wall_clock(int64_t (*clock)());
void system_cpp_log_progress();
std::map<std::string, std::string> system_device_info();
std::string system_net_info();
std::string system_get_ip();
void system_setforbid();
void system_setauto();

// Exercises the main loop's crash guard: the next guarded turn raises a trap
// signal on the main thread, which the guard logs and survives. Outside a
// guarded turn (no director, a crash guard compiled out) it only logs.
void wdebug_test();
// Builds the director's statistics overlay unless it exists.
void wdebug_open_status();
void wdebug_start_ktobj_log();
void wdebug_stop_ktobj_log();
std::vector<std::string> wdebug_get_ktobj_log();
void wdebug_clear_ktobj_log();

#include "client/MessageCodec.h"

#include "client/NetDispatch.h"
#include "client/Stream.h"
#include "client/StreamUserdata.h"
#include "kite/foundation/Endian.h"
#include "kite/foundation/Log.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace luaseq {

namespace {

std::map<std::string, StructDecl>& structs()
{
    static auto* registry = new std::map<std::string, StructDecl>();
    return *registry;
}

std::map<std::string, uint32_t>& messageIds()
{
    static auto* registry = new std::map<std::string, uint32_t>();
    return *registry;
}

std::map<uint32_t, std::string>& messageNames()
{
    static auto* registry = new std::map<uint32_t, std::string>();
    return *registry;
}

StructDecl* declOf(const std::string& name)
{
    auto& registry = structs();
    auto it = registry.find(name);
    if (it == registry.end()) {
        it = registry.emplace(name, StructDecl{}).first;
        it->second.name = name;
    }
    return &it->second;
}

const StructDecl& emptyDecl()
{
    static const auto* decl = new StructDecl();
    return *decl;
}

bool isContainer(StepKind kind)
{
    return kind == StepKind::Array || kind == StepKind::Indices || kind == StepKind::Map;
}

size_t g_decodeValueLimit = size_t{1} << 20;

// Counts every declaration (declare_struct, register_message_id). A stopped
// decode records it and goes on only under the same one: a message declared
// again, even with the same shape, would otherwise be decoded half under
// one declaration and half under the other.
uint64_t g_declarations = 0;

// State of one top-level encode or decode.
struct Codec {
    Codec(lua_State* state, const std::string& rootName) : L(state), root(rootName) {}

    lua_State* L;
    const std::string& root;
    int depth = 0;
    bool cutLogged = false;
    size_t values = 0;
    bool valuesLogged = false;
    // What this call made, counted as the caller's limit counts it (see
    // stream_to_object_within), and that limit: reaching it stops the decode
    // unlogged.
    size_t cost = 0;
    size_t stopAt = SIZE_MAX;
    bool stopped = false;
    // Decoding: the cut lines are about bytes from outside, bounded per kind
    // (msg::log); the encoder's are about the scripts' own tables.
    bool decoding = false;
    // Encoding: once a level was cut, every later level is cut as well. A type
    // with two fields of itself (or a table holding itself twice) would
    // otherwise walk every path down to the limit, 2^64 of them.
    bool cutAfterCut = false;

    template <typename... Args>
    void logCut(const char* format, Args... args)
    {
        if (decoding) {
            msg::log("error", format, args...);
        } else {
            cpp_log("error", format, args...);
        }
    }

    // Counts one decoded value, which costs `weight` against the caller's
    // limit; false (logged once) past the per-decode limit, and false,
    // unlogged, with the decode stopped, when the value would take this call
    // past the caller's limit (the first value of a call is always made).
    bool makeValue(size_t weight = 1)
    {
        if (values >= g_decodeValueLimit) {
            if (!valuesLogged) {
                valuesLogged = true;
                logCut("[trans] %s decodes to more than %zu values, cut\n", root.c_str(), g_decodeValueLimit);
            }
            return false;
        }
        if (cost >= stopAt || (cost > 0 && weight > stopAt - cost)) {
            stopped = true;
            return false;
        }
        ++values;
        cost += weight;
        return true;
    }

    // Enters one more nesting level; false (logged once) when the level would
    // be too deep or the Lua stack cannot grow for it.
    bool enter()
    {
        if (depth >= kMaxNesting || (cutAfterCut && cutLogged) || !lua_checkstack(L, 8)) {
            if (!cutLogged) {
                cutLogged = true;
                logCut("[trans] %s nests deeper than %d levels, cut\n", root.c_str(), kMaxNesting);
            }
            return false;
        }
        ++depth;
        return true;
    }
    void leave() { --depth; }

    // Going on from a stopped decode: the levels it recorded, outermost
    // first, and the next one to take.
    using Level = DecodeProgress::Level;
    using LevelKind = DecodeProgress::LevelKind;
    const std::vector<Level>* resume = nullptr;
    size_t resumeNext = 0;
    // The levels a stop leaves behind, innermost first.
    std::vector<Level> unwound;

    // The next recorded level, which must be of this kind: a declaration
    // changed between the calls would otherwise walk the value wrongly.
    const Level& goOn(LevelKind kind)
    {
        if (resume == nullptr || resumeNext >= resume->size() || (*resume)[resumeNext].kind != kind) {
            luaL_error(L, "[trans] %s changed while it was decoded", root.c_str());
        }
        return (*resume)[resumeNext++];
    }
    // Whether the element the level just taken stopped at was begun: a
    // deeper level follows.
    bool deeper() const { return resume != nullptr && resumeNext < resume->size(); }
    // Enters a level again on the way back to where a decode stopped (it was
    // entered once already, so only the stack can refuse).
    void reenter()
    {
        if (!lua_checkstack(L, 8)) {
            luaL_error(L, "[trans] %s: no stack left to go on decoding", root.c_str());
        }
        ++depth;
    }
    void stopIn(const Level& level)
    {
        if (unwound.empty()) {
            // One allocation for the levels of a usual stop, not one per doubling.
            unwound.reserve(16);
        }
        unwound.push_back(level);
    }
};

template <class T>
void put(wd::CStream& s, T v)
{
    s.write(&v, sizeof v);
}

template <class T>
void patch(wd::CStream& s, size_t offset, T v)
{
    std::memcpy(s.at(offset), &v, sizeof v);
}

// ---------------------------------------------------------------- encoding

void encodeStruct(Codec& c, wd::CStream& s, int table, const StructDecl* decl);
void encodeChain(Codec& c, wd::CStream& s, int value, const Step* step);

lua_Integer integerOf(lua_State* L, int value)
{
    return value != 0 ? lua_tointeger(L, value) : 0;
}

void encodeString(Codec& c, wd::CStream& s, int value)
{
    size_t len = 0;
    const char* text = nullptr;
    int type = value != 0 ? lua_type(c.L, value) : LUA_TNIL;
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        text = lua_tolstring(c.L, value, &len);
    }
    if (text == nullptr) {
        len = 0;
    } else {
        if (const void* zero = std::memchr(text, 0, len)) {
            len = static_cast<size_t>(static_cast<const char*>(zero) - text);
        }
        len = std::min(len, kMaxCount);
    }
    put(s, static_cast<uint16_t>(len));
    s.write(text, len);
}

void encodeBytes(Codec& c, wd::CStream& s, int value)
{
    const unsigned char* bytes = nullptr;
    size_t n = 0;
    if (value == 0 || !get_stream(c.L, value, &bytes, &n)) {
        n = 0;
    }
    put(s, static_cast<uint32_t>(n));
    s.write(bytes, n);
}

struct Piece {
    uint32_t key;
    size_t offset;
    size_t length;
};

void encodeArray(Codec& c, wd::CStream& s, int value, const Step* element)
{
    lua_State* L = c.L;
    if (value == 0 || !lua_istable(L, value) || !c.enter()) {
        put(s, uint16_t{0});
        return;
    }
    size_t countAt = s.tell();
    put(s, uint16_t{0});
    size_t base = s.tell();

    // A sequence (keys 1, 2, 3... in traversal order) is written as it comes.
    // Keys outside 1..65535 are dropped before anything is encoded.
    uint32_t next = 1;
    bool inOrder = true;
    lua_pushnil(L);
    while (lua_next(L, value) != 0) {
        lua_Integer key = lua_tointeger(L, -2);
        if (key >= 1 && key <= static_cast<lua_Integer>(kMaxCount)) {
            if (key != next) {
                inOrder = false;
                lua_pop(L, 2);
                break;
            }
            encodeChain(c, s, lua_gettop(L), element);
            ++next;
        }
        lua_pop(L, 1);
    }
    if (inOrder) {
        patch(s, countAt, static_cast<uint16_t>(next - 1));
        c.leave();
        return;
    }

    // Any other table: every element is encoded into a scratch stream in
    // traversal order, then written in key order, with missing elements where
    // keys are absent. Of keys with one integer conversion (1 and 1.5), the
    // later in traversal order wins.
    s.resize(base);
    wd::CStream scratch(256);
    std::vector<Piece> pieces;
    uint32_t count = 0;
    lua_pushnil(L);
    while (lua_next(L, value) != 0) {
        lua_Integer key = lua_tointeger(L, -2);
        if (key >= 1 && key <= static_cast<lua_Integer>(kMaxCount)) {
            auto k = static_cast<uint32_t>(key);
            size_t offset = scratch.length();
            encodeChain(c, scratch, lua_gettop(L), element);
            pieces.push_back({k, offset, scratch.length() - offset});
            count = std::max(count, k);
        }
        lua_pop(L, 1);
    }
    patch(s, countAt, static_cast<uint16_t>(count));
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.key < b.key; });
    wd::CStream missing;
    bool haveMissing = false;
    size_t at = 0;
    for (uint32_t i = 1; i <= count; ++i) {
        const Piece* found = nullptr;
        while (at < pieces.size() && pieces[at].key == i) {
            found = &pieces[at++];
        }
        if (found != nullptr) {
            s.write(scratch.at(found->offset), found->length);
            continue;
        }
        if (!haveMissing) {
            encodeChain(c, missing, 0, element);
            haveMissing = true;
        }
        s.write(missing.length() > 0 ? missing.at(0) : nullptr, missing.length());
    }
    c.leave();
}

// A keyed table's entries: a uint16 count, then the key and value of every
// entry whose key `accepts` (the key at -2, the value on top); `writeKey`
// writes that key and must leave the stack as it found it. Entries past
// kMaxCount are dropped with an error.
template <class Accepts, class WriteKey>
void encodeEntries(Codec& c, wd::CStream& s, int value, const Step* element, Accepts accepts, WriteKey writeKey)
{
    lua_State* L = c.L;
    if (value == 0 || !lua_istable(L, value) || !c.enter()) {
        put(s, uint16_t{0});
        return;
    }
    size_t countAt = s.tell();
    put(s, uint16_t{0});
    size_t written = 0;
    lua_pushnil(L);
    while (lua_next(L, value) != 0) {
        if (accepts(L)) {
            if (written == kMaxCount) {
                cpp_log("error", "[trans] %s: more than %zu entries, the rest dropped\n", c.root.c_str(), kMaxCount);
                lua_pop(L, 2);
                break;
            }
            writeKey(L, s);
            encodeChain(c, s, lua_gettop(L), element);
            ++written;
        }
        lua_pop(L, 1);
    }
    patch(s, countAt, static_cast<uint16_t>(written));
    c.leave();
}

void encodeIndices(Codec& c, wd::CStream& s, int value, const Step* element)
{
    encodeEntries(
        c, s, value, element,
        [](lua_State* L) {
            int keyType = lua_type(L, -2);
            return keyType == LUA_TNUMBER || (keyType == LUA_TSTRING && lua_isnumber(L, -2));
        },
        [](lua_State* L, wd::CStream& out) { put(out, static_cast<uint32_t>(lua_tointeger(L, -2))); });
}

void encodeMap(Codec& c, wd::CStream& s, int value, const Step* element)
{
    encodeEntries(
        c, s, value, element,
        [](lua_State* L) {
            int keyType = lua_type(L, -2);
            return keyType == LUA_TSTRING || keyType == LUA_TNUMBER;
        },
        [](lua_State* L, wd::CStream& out) {
            // A copy of the key is converted, so the traversal key stays intact.
            lua_pushvalue(L, -2);
            size_t len = 0;
            const char* key = lua_tolstring(L, -1, &len);
            len = std::min(len, kMaxCount);
            put(out, static_cast<uint16_t>(len));
            out.write(key, len);
            lua_pop(L, 1);
        });
}

void encodeChain(Codec& c, wd::CStream& s, int value, const Step* step)
{
    lua_State* L = c.L;
    switch (step->kind) {
    case StepKind::Int8:
    case StepKind::UInt8:
        put(s, static_cast<uint8_t>(integerOf(L, value)));
        break;
    case StepKind::Int16:
    case StepKind::UInt16:
        put(s, static_cast<uint16_t>(integerOf(L, value)));
        break;
    case StepKind::Int32:
    case StepKind::UInt32:
        put(s, static_cast<uint32_t>(integerOf(L, value)));
        break;
    case StepKind::Float:
        put(s, static_cast<float>(value != 0 ? lua_tonumber(L, value) : 0.0));
        break;
    case StepKind::Double:
        put(s, static_cast<double>(value != 0 ? lua_tonumber(L, value) : 0.0));
        break;
    case StepKind::String:
        encodeString(c, s, value);
        break;
    case StepKind::Bytes:
        encodeBytes(c, s, value);
        break;
    case StepKind::Array:
        encodeArray(c, s, value, step + 1);
        break;
    case StepKind::Indices:
        encodeIndices(c, s, value, step + 1);
        break;
    case StepKind::Map:
        encodeMap(c, s, value, step + 1);
        break;
    case StepKind::Struct:
        encodeStruct(c, s, value != 0 && lua_istable(L, value) ? value : 0, step->decl);
        break;
    }
}

void encodeStruct(Codec& c, wd::CStream& s, int table, const StructDecl* decl)
{
    if (!c.enter()) {
        put(s, uint32_t{0});
        return;
    }
    lua_State* L = c.L;
    if (decl->baseDecl != nullptr) {
        encodeStruct(c, s, table, decl->baseDecl);
    }
    size_t lengthAt = s.tell();
    put(s, uint32_t{0});
    for (const FieldDecl& field : decl->fields) {
        int value = 0;
        if (table != 0) {
            lua_pushlstring(L, field.name.data(), field.name.size());
            lua_rawget(L, table);
            if (!lua_isnil(L, -1)) {
                value = lua_gettop(L);
            }
        }
        encodeChain(c, s, value, field.chain.data());
        if (table != 0) {
            lua_pop(L, 1);
        }
    }
    patch(s, lengthAt, static_cast<uint32_t>(s.length() - lengthAt - 4));
    c.leave();
}

// ---------------------------------------------------------------- decoding

// A decode going on from where it stopped (see DecodeProgress) walks back
// down the recorded levels: each container or struct takes its level and
// goes on at the element it stopped at, with that element's table fetched
// from it when the element had been begun.
void decodeStruct(Codec& c, wd::CStream& s, size_t& budget, const StructDecl* decl, int table, bool goingOn);
void decodeChain(Codec& c, wd::CStream& s, size_t& budget, const Step* step, bool goingOn = false);
void goOnWith(Codec& c, wd::CStream& s, size_t& budget, const Step* step);

// Own and inherited fields, to size a decoded table once (a base cycle is cut).
int fieldCount(const StructDecl* decl)
{
    size_t count = 0;
    for (int level = 0; decl != nullptr && level < kMaxNesting; ++level, decl = decl->baseDecl) {
        count += decl->fields.size();
    }
    return static_cast<int>(std::min<size_t>(count, 1024));
}

// The fewest bytes a value of this kind takes on the wire.
size_t smallestEncoding(StepKind kind)
{
    switch (kind) {
    case StepKind::Int8:
    case StepKind::UInt8:
        return 1;
    case StepKind::Int16:
    case StepKind::UInt16:
    case StepKind::String:
    case StepKind::Array:
    case StepKind::Indices:
    case StepKind::Map:
        return 2;
    case StepKind::Int32:
    case StepKind::UInt32:
    case StepKind::Float:
    case StepKind::Bytes:
    case StepKind::Struct: // its length, even when a base or a cut leaves only that
        return 4;
    case StepKind::Double:
        return 8;
    }
    return 1;
}

// Reads a T when the budget allows; the budget drops by sizeof(T) even when
// the stream holds fewer bytes (the value then stays 0).
template <class T>
T take(wd::CStream& s, size_t& budget)
{
    T v{};
    if (budget < sizeof(T)) {
        budget = 0;
        return v;
    }
    budget -= sizeof(T);
    s.read(&v, sizeof v);
    return v;
}

// What a string or bytes value whose count (`width` bytes) is at the cursor
// weighs against a caller's limit: one, and one more for every
// msg::bytes_per_value bytes it would copy into Lua.
size_t copyWeight(const wd::CStream& s, size_t width)
{
    if (s.remaining() < width) {
        return 1;
    }
    const size_t count = width == 2 ? kite::readLE16(s.at(s.tell())) : kite::readLE32(s.at(s.tell()));
    return 1 + std::min(count, s.remaining() - width) / msg::bytes_per_value;
}

void decodeString(Codec& c, wd::CStream& s, size_t& budget)
{
    if (budget < 2) {
        budget = 0;
        lua_pushliteral(c.L, "");
        return;
    }
    uint16_t count = take<uint16_t>(s, budget);
    if (budget < count) {
        budget = 0;
        lua_pushliteral(c.L, "");
        return;
    }
    budget -= count;
    if (count == 0 || count > s.remaining()) {
        lua_pushliteral(c.L, "");
        return;
    }
    lua_pushlstring(c.L, reinterpret_cast<const char*>(s.at(s.tell())), count);
    s.seek(s.tell() + count);
}

void decodeBytes(Codec& c, wd::CStream& s, size_t& budget)
{
    if (budget < 4) {
        budget = 0;
        push_stream(c.L, nullptr, 0);
        return;
    }
    uint32_t count = take<uint32_t>(s, budget);
    if (budget == 0 || budget < count) {
        budget = 0;
        push_stream(c.L, nullptr, 0);
        return;
    }
    budget -= count;
    if (count > s.remaining()) {
        push_stream(c.L, nullptr, 0);
        return;
    }
    push_stream(c.L, s.at(s.tell()), count);
    s.seek(s.tell() + count);
}

void decodeArray(Codec& c, wd::CStream& s, size_t& budget, const Step* element, bool goingOn)
{
    lua_State* L = c.L;
    size_t count = 0;
    size_t first = 1;
    bool begun = false;
    if (goingOn) {
        const Codec::Level& level = c.goOn(Codec::LevelKind::Array);
        c.reenter();
        count = level.count;
        first = level.index;
        begun = c.deeper();
    } else {
        if (!c.enter()) {
            lua_newtable(L);
            return;
        }
        if (budget < 2) {
            lua_newtable(L);
            c.leave();
            return;
        }
        const uint16_t declared = take<uint16_t>(s, budget);
        // No more elements than the bytes left could hold.
        count = std::min<size_t>(declared, std::min(budget, s.remaining()) / smallestEncoding(element->kind));
        lua_createtable(L, static_cast<int>(count), 0);
    }
    for (size_t i = first; i <= count && !c.valuesLogged; ++i) {
        if (begun) {
            begun = false;
            lua_rawgeti(L, -1, static_cast<int>(i));
            goOnWith(c, s, budget, element);
        } else {
            decodeChain(c, s, budget, element);
        }
        lua_rawseti(L, -2, static_cast<int>(i));
        if (c.stopped) {
            Codec::Level level;
            level.kind = Codec::LevelKind::Array;
            level.index = i;
            level.count = count;
            c.stopIn(level);
            break;
        }
    }
    c.leave();
}

// The start of an indices or map value: its table pushed and its count
// read, or, going on, the level it stopped at (its table is on top). False
// when there is nothing to decode into it.
bool beginEntries(Codec& c, wd::CStream& s, size_t& budget, bool goingOn, Codec::LevelKind kind,
                  const Codec::Level*& level, size_t& count, size_t& first)
{
    if (goingOn) {
        level = &c.goOn(kind);
        c.reenter();
        count = level->count;
        first = level->index;
        return true;
    }
    lua_newtable(c.L);
    if (budget < 2 || !c.enter()) {
        return false;
    }
    count = take<uint16_t>(s, budget);
    return true;
}

void decodeIndices(Codec& c, wd::CStream& s, size_t& budget, const Step* element, bool goingOn)
{
    lua_State* L = c.L;
    size_t count = 0;
    size_t first = 0;
    const Codec::Level* level = nullptr;
    if (!beginEntries(c, s, budget, goingOn, Codec::LevelKind::Indices, level, count, first)) {
        return;
    }
    for (size_t i = first; i < count; ++i) {
        int32_t key = 0;
        if (level != nullptr && i == first) {
            // Its key was read before the stop.
            key = level->key;
            if (c.deeper()) {
                lua_rawgeti(L, -1, key);
                goOnWith(c, s, budget, element);
            } else {
                decodeChain(c, s, budget, element);
            }
        } else {
            if (budget < 4) {
                budget = 0;
                break;
            }
            key = static_cast<int32_t>(take<uint32_t>(s, budget));
            decodeChain(c, s, budget, element);
        }
        lua_rawseti(L, -2, key);
        if (c.stopped) {
            Codec::Level stop;
            stop.kind = Codec::LevelKind::Indices;
            stop.index = i;
            stop.count = count;
            stop.key = key;
            c.stopIn(stop);
            break;
        }
    }
    c.leave();
}

void decodeMap(Codec& c, wd::CStream& s, size_t& budget, const Step* element, bool goingOn)
{
    lua_State* L = c.L;
    size_t count = 0;
    size_t first = 0;
    const Codec::Level* level = nullptr;
    if (!beginEntries(c, s, budget, goingOn, Codec::LevelKind::Map, level, count, first)) {
        return;
    }
    std::string key;
    for (size_t i = first; i < count; ++i) {
        if (level != nullptr && i == first) {
            // Its key was read before the stop.
            key = level->text;
            lua_pushstring(L, key.c_str());
            if (c.deeper()) {
                lua_pushvalue(L, -1);
                lua_rawget(L, -3);
                goOnWith(c, s, budget, element);
            } else {
                decodeChain(c, s, budget, element);
            }
        } else {
            if (budget < 2) {
                budget = 0;
                break;
            }
            uint16_t keyLength = take<uint16_t>(s, budget);
            if (budget < keyLength) {
                budget = 0;
                break;
            }
            budget -= keyLength;
            // The key is copied into Lua as well.
            c.cost += keyLength / msg::bytes_per_value;
            s.read(key, keyLength);
            lua_pushstring(L, key.c_str()); // the text up to its first zero byte
            decodeChain(c, s, budget, element);
        }
        lua_rawset(L, -3);
        if (c.stopped) {
            Codec::Level stop;
            stop.kind = Codec::LevelKind::Map;
            stop.index = i;
            stop.count = count;
            stop.text = key;
            c.stopIn(stop);
            break;
        }
    }
    c.leave();
}

void decodeChain(Codec& c, wd::CStream& s, size_t& budget, const Step* step, bool goingOn)
{
    lua_State* L = c.L;
    if (goingOn) {
        // The value begun before the stop is on top; it was counted then.
        switch (step->kind) {
        case StepKind::Array:
            decodeArray(c, s, budget, step + 1, true);
            return;
        case StepKind::Indices:
            decodeIndices(c, s, budget, step + 1, true);
            return;
        case StepKind::Map:
            decodeMap(c, s, budget, step + 1, true);
            return;
        case StepKind::Struct:
            decodeStruct(c, s, budget, step->decl, lua_gettop(L), true);
            return;
        default:
            luaL_error(L, "[trans] %s changed while it was decoded", c.root.c_str());
            return;
        }
    }
    size_t weight = 1;
    if (step->kind == StepKind::String) {
        weight = copyWeight(s, 2);
    } else if (step->kind == StepKind::Bytes) {
        weight = copyWeight(s, 4);
    }
    if (!c.makeValue(weight)) {
        lua_pushnil(L);
        return;
    }
    switch (step->kind) {
    case StepKind::Int8:
        lua_pushinteger(L, take<int8_t>(s, budget));
        break;
    case StepKind::UInt8:
        lua_pushinteger(L, take<uint8_t>(s, budget));
        break;
    case StepKind::Int16:
        lua_pushinteger(L, take<int16_t>(s, budget));
        break;
    case StepKind::UInt16:
        lua_pushinteger(L, take<uint16_t>(s, budget));
        break;
    case StepKind::Int32:
    case StepKind::UInt32: // read as signed: 0xFFFFFFFF comes back as -1
        lua_pushinteger(L, take<int32_t>(s, budget));
        break;
    case StepKind::Float:
        lua_pushnumber(L, take<float>(s, budget));
        break;
    case StepKind::Double:
        lua_pushnumber(L, take<double>(s, budget));
        break;
    case StepKind::String:
        decodeString(c, s, budget);
        break;
    case StepKind::Bytes:
        decodeBytes(c, s, budget);
        break;
    case StepKind::Array:
        decodeArray(c, s, budget, step + 1, false);
        break;
    case StepKind::Indices:
        decodeIndices(c, s, budget, step + 1, false);
        break;
    case StepKind::Map:
        decodeMap(c, s, budget, step + 1, false);
        break;
    case StepKind::Struct:
        lua_createtable(L, 0, fieldCount(step->decl));
        decodeStruct(c, s, budget, step->decl, lua_gettop(L), false);
        break;
    }
}

// The element a stopped decode had begun, fetched from its container onto
// the top of the stack: it must still be the table it left there.
void goOnWith(Codec& c, wd::CStream& s, size_t& budget, const Step* step)
{
    if (!lua_istable(c.L, -1)) {
        luaL_error(c.L, "[trans] %s changed while it was decoded", c.root.c_str());
    }
    decodeChain(c, s, budget, step, true);
}

void decodeStruct(Codec& c, wd::CStream& s, size_t& budget, const StructDecl* decl, int table, bool goingOn)
{
    lua_State* L = c.L;
    const Codec::Level* level = nullptr;
    bool entered = true;
    if (goingOn) {
        level = &c.goOn(Codec::LevelKind::Struct);
        c.reenter();
    } else {
        entered = c.enter();
        if (!entered) {
            decl = &emptyDecl(); // too deep: skip the struct by its length
        }
    }
    size_t length = 0;
    size_t start = 0;
    size_t local = 0;
    size_t first = 0;
    bool begun = false;
    if (level != nullptr && level->ownFields) {
        length = level->length;
        start = level->start;
        local = level->local;
        first = level->index;
        begun = c.deeper();
    } else {
        if (decl->baseDecl != nullptr) {
            decodeStruct(c, s, budget, decl->baseDecl, table, level != nullptr);
            if (c.stopped) {
                Codec::Level stop; // in the base's fields
                c.stopIn(stop);
                if (entered) {
                    c.leave();
                }
                return;
            }
        } else if (level != nullptr) {
            luaL_error(L, "[trans] %s changed while it was decoded", c.root.c_str());
        }
        if (budget < 4) {
            budget = 0;
        } else {
            length = std::min<size_t>(take<uint32_t>(s, budget), budget);
            budget -= length;
        }
        start = s.tell();
        local = length;
    }
    for (size_t i = first; i < decl->fields.size(); ++i) {
        const FieldDecl& field = decl->fields[i];
        lua_pushlstring(L, field.name.data(), field.name.size());
        if (begun) {
            begun = false;
            lua_pushvalue(L, -1);
            lua_rawget(L, table);
            goOnWith(c, s, local, field.chain.data());
        } else {
            decodeChain(c, s, local, field.chain.data());
        }
        lua_rawset(L, table);
        if (c.stopped) {
            Codec::Level stop;
            stop.index = i;
            stop.ownFields = true;
            stop.length = length;
            stop.start = start;
            stop.local = local;
            c.stopIn(stop);
            if (entered) {
                c.leave();
            }
            return;
        }
    }
    s.seek(start + length);
    if (entered) {
        c.leave();
    }
}

// ---------------------------------------------------------------- protected entries

struct EncodeJob {
    const std::string* name;
    wd::CStream* out;
};

int encodeProtected(lua_State* L)
{
    const auto* job = static_cast<const EncodeJob*>(lua_touserdata(L, 1));
    FieldMap fields = collect_fields(L, 2);
    object_to_stream(L, *job->out, &fields, *job->name);
    pop_fields(L, fields.pairs());
    return 0;
}

struct DecodeJob {
    const std::string* name;
    wd::CStream* stream;
    size_t budget;
};

int decodeProtected(lua_State* L)
{
    auto* job = static_cast<DecodeJob*>(lua_touserdata(L, 1));
    const StructDecl* decl = find_struct(*job->name);
    lua_createtable(L, 0, decl != nullptr ? fieldCount(decl) : 0);
    stream_to_object(L, *job->stream, job->budget, *job->name);
    return 1;
}

} // namespace

// ---------------------------------------------------------------- registries

const std::map<std::string, StepKind>& base_type_registry()
{
    static const auto* registry = new std::map<std::string, StepKind>{
        {"int8", StepKind::Int8},       {"uint8", StepKind::UInt8},    {"int16", StepKind::Int16},
        {"uint16", StepKind::UInt16},   {"int32", StepKind::Int32},    {"uint32", StepKind::UInt32},
        {"float", StepKind::Float},     {"double", StepKind::Double},  {"string", StepKind::String},
        {"bytes", StepKind::Bytes},     {"array", StepKind::Array},    {"indices", StepKind::Indices},
        {"map", StepKind::Map},
    };
    return *registry;
}

const std::map<std::string, StructDecl>& struct_registry()
{
    return structs();
}

const std::map<std::string, uint32_t>& message_id_registry()
{
    return messageIds();
}

const std::map<uint32_t, std::string>& message_name_registry()
{
    return messageNames();
}

const StructDecl* find_struct(const std::string& name)
{
    auto it = structs().find(name);
    return it == structs().end() ? nullptr : &it->second;
}

bool find_message_id(const std::string& name, uint32_t& id)
{
    auto it = messageIds().find(name);
    if (it == messageIds().end()) {
        return false;
    }
    id = it->second;
    return true;
}

bool find_message_name(uint32_t id, std::string& name)
{
    auto it = messageNames().find(id);
    if (it == messageNames().end()) {
        return false;
    }
    name = it->second;
    return true;
}

size_t declare_struct(const std::string& name, const std::string* base, const std::vector<FieldSpec>& fields)
{
    ++g_declarations;
    StructDecl* decl = declOf(name);
    if (base != nullptr) {
        decl->base = *base;
        decl->baseDecl = base->empty() ? nullptr : declOf(*base);
    }
    const auto& baseTypes = base_type_registry();
    size_t appended = 0;
    for (const FieldSpec& spec : fields) {
        FieldDecl field;
        field.name = spec.name;
        bool complete = false;
        for (const std::string& type : spec.types) {
            auto it = baseTypes.find(type);
            if (it == baseTypes.end()) {
                field.chain.push_back({StepKind::Struct, declOf(type)});
                complete = true;
                break;
            }
            field.chain.push_back({it->second, nullptr});
            if (!isContainer(it->second)) {
                complete = true;
                break;
            }
        }
        if (!complete) {
            cpp_log("error", "declare_base_reg %s field[%s] type error!\n", name.c_str(), spec.name.c_str());
            continue;
        }
        decl->fields.push_back(std::move(field));
        ++appended;
    }
    return appended;
}

void register_message_id(const std::string& name, uint32_t id)
{
    ++g_declarations;
    messageIds()[name] = id;
    messageNames()[id] = name;
}

// ---------------------------------------------------------------- codec entries

void set_decode_value_limit(size_t limit)
{
    g_decodeValueLimit = limit;
}

size_t decode_value_limit()
{
    return g_decodeValueLimit;
}

FieldMap collect_fields(lua_State* L, int index)
{
    FieldMap fields;
    if (lua_istable(L, index)) {
        fields.table_ = index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1;
    }
    return fields;
}

void pop_fields(lua_State* L, int pairs)
{
    if (pairs > 0) {
        lua_pop(L, 2 * pairs);
    }
}

void object_to_stream(lua_State* L, wd::CStream& stream, const FieldMap* fields, const std::string& name)
{
    const StructDecl* decl = find_struct(name);
    Codec c{L, name};
    c.cutAfterCut = true;
    encodeStruct(c, stream, fields != nullptr ? fields->table() : 0, decl != nullptr ? decl : &emptyDecl());
}

void stream_to_object(lua_State* L, wd::CStream& stream, size_t& budget, const std::string& name)
{
    size_t values = 0;
    stream_to_object_within(L, stream, budget, name, SIZE_MAX, values);
}

bool stream_to_object_within(lua_State* L, wd::CStream& stream, size_t& budget, const std::string& name,
                             size_t stopAt, size_t& values, DecodeProgress* progress)
{
    const StructDecl* decl = find_struct(name);
    int table = lua_gettop(L);
    Codec c{L, name};
    c.decoding = true;
    const bool goingOn = progress != nullptr && progress->pending();
    size_t left = budget;
    if (goingOn) {
        if (!lua_istable(L, table) || progress->declarations != g_declarations) {
            luaL_error(L, "[trans] %s changed while it was decoded", name.c_str());
        }
        c.resume = &progress->levels;
        c.values = progress->values;
        c.cutLogged = progress->cutLogged;
        c.valuesLogged = progress->valuesLogged;
        stream.seek(progress->cursor);
        left = progress->budget;
    }
    c.stopAt = stopAt;
    decodeStruct(c, stream, left, decl != nullptr ? decl : &emptyDecl(), table, goingOn);
    values += c.cost;
    if (!goingOn) {
        budget = left;
    }
    if (progress != nullptr) {
        DecodeProgress next;
        if (c.stopped) {
            // Unwound innermost first; kept outermost first.
            next.levels = std::move(c.unwound);
            std::reverse(next.levels.begin(), next.levels.end());
            next.cursor = stream.tell();
            next.budget = left;
            next.values = c.values;
            next.cutLogged = c.cutLogged;
            next.valuesLogged = c.valuesLogged;
            next.declarations = g_declarations;
        }
        *progress = std::move(next);
    }
    return !c.stopped;
}

bool declared_since(const DecodeProgress& progress)
{
    return progress.pending() && progress.declarations != g_declarations;
}

bool encode_table(lua_State* L, int index, const std::string& name, wd::CStream& out)
{
    if (!lua_checkstack(L, 4)) {
        return false;
    }
    EncodeJob job{&name, &out};
    lua_pushvalue(L, index);
    lua_pushcfunction(L, encodeProtected);
    lua_insert(L, -2);
    lua_pushlightuserdata(L, &job);
    lua_insert(L, -2);
    if (lua_pcall(L, 2, 0, 0) != 0) {
        const char* message = lua_tostring(L, -1);
        cpp_log("error", "[trans] encode %s error: %s\n", name.c_str(), message ? message : "?");
        lua_pop(L, 1);
        return false;
    }
    return true;
}

bool push_decoded(lua_State* L, wd::CStream& stream, size_t budget, const std::string& name)
{
    if (!lua_checkstack(L, 3)) {
        return false;
    }
    DecodeJob job{&name, &stream, budget};
    lua_pushcfunction(L, decodeProtected);
    lua_pushlightuserdata(L, &job);
    if (lua_pcall(L, 1, 1, 0) != 0) {
        const char* message = lua_tostring(L, -1);
        cpp_log("error", "[trans] decode %s error: %s\n", name.c_str(), message ? message : "?");
        lua_pop(L, 1);
        lua_pushnil(L);
        return false;
    }
    return true;
}

bool decode_message(lua_State* L, const void* payload, size_t n, std::string& name)
{
    if (payload == nullptr || n < 8) {
        return false;
    }
    const uint32_t id = kite::readLE32(static_cast<const unsigned char*>(payload) + 4);
    if (!find_message_name(id, name)) {
        return false;
    }
    wd::CStream stream(payload, n);
    stream.seek(0);
    return push_decoded(L, stream, n, name);
}

} // namespace luaseq

// ---------------------------------------------------------------- script functions

namespace {

// One type name, or a sequence of type names, at the given stack index.
void collectTypes(lua_State* L, int index, std::vector<std::string>& types)
{
    if (lua_type(L, index) == LUA_TSTRING) {
        size_t len = 0;
        const char* text = lua_tolstring(L, index, &len);
        types.emplace_back(text, len);
        return;
    }
    if (!lua_istable(L, index)) {
        return;
    }
    int n = static_cast<int>(lua_objlen(L, index));
    for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, index, i);
        if (lua_type(L, -1) == LUA_TSTRING) {
            size_t len = 0;
            const char* text = lua_tolstring(L, -1, &len);
            types.emplace_back(text, len);
        }
        lua_pop(L, 1);
    }
}

} // namespace

int trans_base_reg(lua_State* L)
{
    int argc = lua_gettop(L);
    if (argc < 3) {
        kite::writeOutputf("declare_base_reg param count[%d] error!\n", argc);
        return 0;
    }
    int nameType = lua_type(L, 1);
    if (nameType != LUA_TSTRING && nameType != LUA_TNUMBER) {
        cpp_log("error", "declare_base_reg name error!\n");
        return 0;
    }
    size_t nameLength = 0;
    const char* nameText = lua_tolstring(L, 1, &nameLength);
    std::string name(nameText, nameLength);

    std::vector<luaseq::FieldSpec> fields;
    if (lua_istable(L, 3)) {
        lua_checkstack(L, 4);
        lua_pushnil(L);
        while (lua_next(L, 3) != 0) {
            int desc = lua_gettop(L);
            if (lua_istable(L, desc)) {
                lua_rawgeti(L, desc, 1);
                if (lua_type(L, -1) == LUA_TSTRING) {
                    luaseq::FieldSpec spec;
                    size_t len = 0;
                    const char* text = lua_tolstring(L, -1, &len);
                    spec.name.assign(text, len);
                    int n = static_cast<int>(lua_objlen(L, desc));
                    for (int i = 2; i <= n; ++i) {
                        lua_rawgeti(L, desc, i);
                        collectTypes(L, lua_gettop(L), spec.types);
                        lua_pop(L, 1);
                    }
                    fields.push_back(std::move(spec));
                } else {
                    cpp_log("error", "declare_base_reg %s field name error!\n", name.c_str());
                }
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
        }
    }

    std::string base;
    bool hasBase = lua_type(L, 2) == LUA_TSTRING;
    if (hasBase) {
        size_t len = 0;
        const char* text = lua_tolstring(L, 2, &len);
        base.assign(text, len);
    }
    luaseq::declare_struct(name, hasBase ? &base : nullptr, fields);
    if (argc >= 4) {
        luaseq::register_message_id(name, static_cast<uint32_t>(lua_tointeger(L, 4)));
    }
    return 0;
}

int trans_base_rand(lua_State* L)
{
    int argc = lua_gettop(L);
    if (argc <= 2) {
        kite::writeOutputf("declare_base_rand param count[%d] error!\n", argc);
        return 0;
    }
    auto lo = static_cast<int32_t>(lua_tointeger(L, 1));
    auto hi = static_cast<int32_t>(lua_tointeger(L, 2));
    if (!lua_istable(L, 3)) {
        cpp_log("error", "declare_base_rand seeds error!\n");
        return 0;
    }
    lua_settop(L, 3);
    lua_pushnil(L);
    if (lua_next(L, 3) == 0) {
        cpp_log("error", "declare_base_rand seeds error!\n");
        return 0;
    }
    // Stack: 4 key, 5 seed.
    auto seed = static_cast<uint32_t>(lua_tointeger(L, 5));
    uint32_t s1 = seed * 1103515245u + 12345u;
    uint32_t s2 = s1 * 1103515245u + 12345u;
    uint32_t s3 = s2 * 1103515245u + 12345u;
    uint32_t r = (((s1 >> 16) & 0x7FFu) << 20) | (((s2 >> 16) & 0x3FFu) << 10) | ((s3 >> 16) & 0x3FFu);
    lua_pop(L, 1);
    lua_pushinteger(L, static_cast<int32_t>(s3));
    lua_rawset(L, 3);
    double span = static_cast<double>(hi) - static_cast<double>(lo);
    double value = static_cast<double>(lo) + span * static_cast<double>(r) / 2147483648.0;
    lua_pushinteger(L, static_cast<lua_Integer>(value));
    return 1;
}

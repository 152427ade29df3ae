#pragma once
// Script-declared message types and their binary codec.
//
// The scripts declare every message type at run time with trans.base.reg: a
// named struct, an optional base struct, an ordered list of typed fields and
// optionally the 32-bit id the server uses for it. A struct is encoded as its
// base's complete encoding (if any), then a u32 length, then its own fields in
// declaration order; all integers little-endian, nothing aligned. In Lua a
// struct and all its bases are one flat table keyed by field name.
//
// Main thread only: the registries have no lock.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <lua.hpp>

namespace wd {
class CStream;
}

namespace luaseq {

enum class StepKind : uint8_t {
    Int8,
    UInt8,
    Int16,
    UInt16,
    Int32,
    UInt32,
    Float,
    Double,
    String,
    Bytes,
    Array,   // u16 count, then the elements
    Indices, // u16 count, then (u32 key, element) pairs
    Map,     // u16 count, then (u16 key length, key bytes, element) pairs
    Struct,
};

struct StructDecl;

// One step of a field's codec chain. A container step applies the rest of the
// chain to each element; every other step ends the chain.
struct Step {
    StepKind kind;
    StructDecl* decl = nullptr; // Struct steps: the declaration (lives as long as the process)
};

struct FieldDecl {
    std::string name;
    std::vector<Step> chain; // built once from the type names; serves encoding and decoding
};

struct StructDecl {
    std::string name;
    std::string base;               // empty: no base
    StructDecl* baseDecl = nullptr; // resolved with the base name
    std::vector<FieldDecl> fields;  // own fields, in declaration order
};

// Structs and bases nest at most this deep (struct values, bases and
// containers each count one level). A type that contains itself is cut here
// with a logged error: deeper structs encode as an empty struct and decode by
// skipping their length.
constexpr int kMaxNesting = 64;
// Largest count a string, array, indices or map can carry.
constexpr size_t kMaxCount = 65535;

// An array's count is cut to the elements the bytes left could hold, each at
// the smallest size its type encodes to (1 for int8 and uint8, 2 for int16,
// uint16, string and the containers, 4 for int32, uint32, float, bytes and
// structs, 8 for double): a few bytes cannot declare thousands of elements.
//
// At most this many Lua values are made by one decode (default 1048576);
// past the limit every further value is nil, with a logged error.
void set_decode_value_limit(size_t limit);
size_t decode_value_limit();

// The thirteen base types by name, filled on first use.
const std::map<std::string, StepKind>& base_type_registry();
// Declared structs by name. A name that is only referenced (as a base or a
// field type) has an empty entry, which behaves as an undeclared struct.
const std::map<std::string, StructDecl>& struct_registry();
const std::map<std::string, uint32_t>& message_id_registry();
const std::map<uint32_t, std::string>& message_name_registry();

// Null when the name was never declared nor referenced.
const StructDecl* find_struct(const std::string& name);
bool find_message_id(const std::string& name, uint32_t& id);
bool find_message_name(uint32_t id, std::string& name);

// Declares (or extends: fields are appended) a struct. base: null leaves the
// base as it was. A field with no types, or whose types end with a container,
// is skipped with a logged error. Returns the number of fields appended.
struct FieldSpec {
    std::string name;
    std::vector<std::string> types;
};
size_t declare_struct(const std::string& name, const std::string* base, const std::vector<FieldSpec>& fields);
// Registers name <-> id (a later registration replaces either entry).
void register_message_id(const std::string& name, uint32_t id);

// The fields of a message table, found by their names. Only string keys name
// fields; the table is read raw (no metamethods).
class FieldMap {
public:
    FieldMap() = default;
    int table() const { return table_; }
    // Number of key/value pairs collect_fields left on the stack (always 0:
    // fields are fetched one at a time while encoding).
    int pairs() const { return pairs_; }

private:
    friend FieldMap collect_fields(lua_State* L, int index);
    int table_ = 0; // absolute stack index of the table, 0 when none
    int pairs_ = 0;
};

FieldMap collect_fields(lua_State* L, int index);
void pop_fields(lua_State* L, int pairs);

// Appends the encoding of struct `name` at the stream's cursor, taking field
// values from `fields` (null: every field missing). Missing fields encode as
// their defaults. Runs no script code; raises only when Lua runs out of memory.
void object_to_stream(lua_State* L, wd::CStream& stream, const FieldMap* fields, const std::string& name);
// Decodes one struct `name` from the stream's cursor into the table on top of
// the stack, using at most `budget` bytes and lowering it by what was used.
// Short data gives defaults; nothing is read past the stream's end.
void stream_to_object(lua_State* L, wd::CStream& stream, size_t& budget, const std::string& name);

// Where a decode stopped by its caller's limit left off, so that a later
// decode can go on from there instead of starting again: the place reached in
// each level of the value (outermost first), the stream's cursor, the budget
// and what was counted and logged so far. Filled and read by the codec only.
struct DecodeProgress {
    enum class LevelKind : uint8_t { Struct, Array, Indices, Map };
    struct Level {
        LevelKind kind = LevelKind::Struct;
        size_t index = 0;       // the field or element the level stopped at
        // Struct: stopped in its own fields (length, start and local budget
        // below), not in its base's.
        bool ownFields = false;
        size_t length = 0;
        size_t start = 0;
        size_t local = 0;
        size_t count = 0;       // containers: the elements to decode
        int32_t key = 0;        // indices: the key of the element stopped at
        std::string text;       // map: the key of the element stopped at
    };
    std::vector<Level> levels;
    size_t cursor = 0;
    size_t budget = 0;
    size_t values = 0;
    bool cutLogged = false;
    bool valuesLogged = false;
    // The declarations made so far when the decode stopped: any declaration
    // since (trans.base.reg, whatever it changes) ends the decode.
    uint64_t declarations = 0;

    // A stopped decode waits to go on.
    bool pending() const { return !levels.empty(); }
    void reset() { *this = DecodeProgress(); }
};

// stream_to_object that adds what it made to `values` and stops, unlogged,
// before a value that would take that count past `stopAt` (the call's first
// value is always made; past the per-decode limit, values are nil as usual and
// never stop it). Each value counts one; a string or bytes value, and a map's
// key, count one more for every msg::bytes_per_value bytes they copy into
// Lua, so that a limit bounds the copying as well. Returns false when it
// stopped: the table is then incomplete.
//
// With `progress`, a decode that stops records where in it, and a later call
// given that progress, the same stream and, on top of the stack, the same
// table goes on from there (its `budget` argument is then not used, `stopAt`
// counts the values of this call alone, and the per-decode limit the values
// of all the calls together): the table ends up as one decode would have made
// it, each value made (and counted) once. The progress is reset when the
// decode completes. Between the calls nothing else may touch the table or the
// stream. A struct or message id declared between the calls (whether or not
// it changes what the message holds), a table that is gone or a level that no
// longer matches raises "[trans] <name> changed while it was decoded".
bool stream_to_object_within(lua_State* L, wd::CStream& stream, size_t& budget, const std::string& name,
                             size_t stopAt, size_t& values, DecodeProgress* progress = nullptr);
// Whether a struct or message id was declared since the stopped decode of
// `progress` stopped: it cannot go on then, and a caller that still has the
// message decodes it again from its start (reset the progress first).
bool declared_since(const DecodeProgress& progress);

// Protected entry points for native callers outside any Lua call.
// Encodes the table at index (any other value: every field missing) as struct
// `name`, appending at the cursor. False when Lua raised.
bool encode_table(lua_State* L, int index, const std::string& name, wd::CStream& out);
// Pushes a new table holding struct `name` decoded from the cursor with the
// given budget. Pushes nil and returns false when Lua raised (out of memory);
// pushes nothing and returns false only when the stack cannot grow.
bool push_decoded(lua_State* L, wd::CStream& stream, size_t budget, const std::string& name);
// A received payload: the u32 at offset 4 is the message id. When the id has a
// registered name, sets `name` and pushes the struct decoded from offset 0 with
// the whole payload as budget; otherwise (or for a payload shorter than 8
// bytes) pushes nothing and returns false.
bool decode_message(lua_State* L, const void* payload, size_t n, std::string& name);

} // namespace luaseq

// trans.base.reg(name, base, fields [, id])
int trans_base_reg(lua_State* L);
// trans.base.rand(lo, hi, seeds): an integer in [lo, hi), advancing seeds' first entry.
int trans_base_rand(lua_State* L);

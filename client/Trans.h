#pragma once
// Frames, sending and the resend cache of the server protocol, and the
// installation of the trans.base functions.
//
// A frame is a 12-byte little-endian header (u16 magic 0xE1C7, two zero bytes,
// u32 payload length, u32 sum of the payload bytes) followed by one encoded
// message. Every message shares a root base struct whose u32 message id sits
// at payload offset 4 and whose u32 sequence number sits at payload offset 16.

#include <cstddef>
#include <cstdint>
#include <map>

#include <lua.hpp>

#include "client/Stream.h"

namespace msg {

constexpr uint16_t frame_magic = 0xE1C7;
constexpr size_t frame_header_size = 12;
// Payloads below this size are neither sent nor dispatched.
constexpr size_t min_payload_size = 32;
constexpr size_t payload_id_offset = 4;
constexpr size_t payload_sequence_offset = 16;

// Copies of the last frames sent, by sequence number, for the server's resend
// requests. Holds at most 101 frames: before a frame is stored while more than
// 100 are held, the lowest sequence number goes. Main thread only.
class ResendCache {
public:
    static constexpr size_t capacity = 101;

    // Stores a copy of the frame under seq (replacing an older copy).
    void store(uint32_t seq, const void* frame, size_t n);
    // The frame cached under seq, or null.
    const wd::CStream* find(uint32_t seq) const;
    size_t size() const { return frames_.size(); }
    const std::map<uint32_t, wd::CStream>& frames() const { return frames_; }

private:
    std::map<uint32_t, wd::CStream> frames_;
};

// The process-wide cache filled by trans.base.send.
ResendCache& resend_cache();

} // namespace msg

// Fills the 12 header bytes for the `length` payload bytes at `payload`.
void pack_header(unsigned char* header, const unsigned char* payload, uint32_t length);

// trans.base.send(name, message): encodes the table as the declared struct,
// writes the registered message id, frames it, caches it under its sequence
// number and hands it to the send buffer. Answers true once the frame is
// queued, false for a frame it refuses (a bad call, a message too short to
// frame, or a send buffer that has no room for it: see net::send), so that a
// script can tell a frame that is not on its way. A frame the send buffer
// refused stays in the resend cache: a resend request for its number sends it.
int trans_base_send(lua_State* L);

// trans.base.connect and trans.base.disconnect belong to the connection code,
// which hands them over here before trans_base_register runs.
void trans_base_set_connection_functions(lua_CFunction connect, lua_CFunction disconnect);

// Installs trans.base.reg, rand, send (and connect, disconnect when handed
// over) into L, creating the tables trans and trans.base as needed. Leaves the
// stack as it found it. L is the state of the script engine's stack: messages
// reach the scripts through the installed engine (luaseq::script_stack).
void trans_base_register(lua_State* L);

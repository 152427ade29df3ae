#pragma once
// A game server for tests: a real TCP listener on 127.0.0.1 with an ephemeral
// port, served by its own thread. It records every frame its clients send,
// can echo them back, and lets a test send raw bytes to, or drop, the latest
// client. Frames use the client's wire format: a 12-byte little-endian header
// (u16 magic 0xE1C7, two zero bytes, u32 payload length, u32 byte sum of the
// payload) followed by the payload.
//
// Waiting helpers poll a bounded number of times with short sleeps.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kite_test {

using ByteVector = std::vector<uint8_t>;

class FakeGameServer {
public:
    FakeGameServer();
    ~FakeGameServer();
    FakeGameServer(const FakeGameServer&) = delete;
    FakeGameServer& operator=(const FakeGameServer&) = delete;

    // False when the listener could not be set up.
    bool ok() const { return port_ != 0; }
    uint16_t port() const { return port_; }

    // Sends every complete frame received straight back to its sender.
    void setEcho(bool echo) { echo_.store(echo); }
    // Bytes written to every client as soon as its connection is accepted,
    // before anything is read from it.
    void setGreeting(const std::vector<uint8_t>& bytes);
    // While off, nothing is read from any client: what they send waits in
    // the network until the kernel's buffers are full. On by default.
    void setReading(bool reading);
    // Bytes a client sent that were not part of any frame (skipped while
    // looking for the next frame's magic): a client that lost its framing.
    size_t skipped();

    // Connections accepted so far; whether the latest one is still open.
    size_t accepted();
    bool clientOpen();

    // Complete frames (header and payload) received from all clients, in order.
    std::vector<ByteVector> frames();
    size_t frameCount();
    void clearFrames();

    // Sends raw bytes to the latest client. False when there is none or the
    // bytes could not all be written.
    bool send(const ByteVector& bytes);
    // Closes the latest client's connection; nothing it sent is read any more.
    void dropClient();
    // Closes the listener and returns once the server thread has closed it,
    // so that no handshake can still complete on it; the port stays reserved
    // (bound, not listening), so later connection attempts are refused rather
    // than reaching another test's listener.
    void stopListening();

    // Polls pred up to `polls` times, 1 ms apart.
    static bool waitFor(const std::function<bool()>& pred, int polls = 5000);
    bool waitForClients(size_t n, int polls = 5000);
    bool waitForFrames(size_t n, int polls = 5000);

    // A frame around the payload (header with length and byte sum).
    static ByteVector frame(const ByteVector& payload);
    // The payload of a frame.
    static ByteVector payloadOf(const ByteVector& frame);
    // Reads a u32 (little-endian) at offset; 0 when out of range.
    static uint32_t u32(const ByteVector& bytes, size_t offset);

private:
    struct Client {
        int fd;
        ByteVector buffer;
        bool dropped = false;
    };

    void run();
    void acceptOne();
    // Returns false when the client closed.
    bool readFrom(Client& client);
    static bool sendAll(int fd, const uint8_t* data, size_t n);

    int listenFd_ = -1;
    int reserveFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> echo_{false};
    std::atomic<bool> reading_{true};

    std::mutex mutex_;
    std::condition_variable listenerClosed_;
    bool stopListening_ = false;
    std::vector<Client> clients_;
    int latestFd_ = -1;
    size_t accepted_ = 0;
    std::vector<ByteVector> frames_;
    ByteVector greeting_;
    size_t skipped_ = 0;

    std::thread thread_;
};

} // namespace kite_test

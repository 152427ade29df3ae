/*
 * Runs a loopback TCP server on a background thread while a test steers and inspects it from
 * another. The constructor binds the port and starts run(), which polls a wake pipe, the listener
 * and the clients, then passes ready sockets to acceptOne() or readFrom(). readFrom() cuts the
 * byte stream into frames, stores them and echoes them if asked. mutex_ guards the client list,
 * frames, counters and greeting; run() lets go of it while polling so the test's calls can get in.
 * setReading(), stopListening() and the destructor write a byte to the pipe to end a poll early.
 */
#include "support/FakeGameServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace kite_test {

namespace {

constexpr uint16_t kMagic = 0xE1C7;
constexpr size_t kHeader = 12;
constexpr uint32_t kMaxPayload = 16u * 1024u * 1024u;

} // namespace

// Every early return leaves port_ at 0, which is how ok() reports failure. A pipe already made
// stays in wakeFds_ for the destructor to close.
FakeGameServer::FakeGameServer()
{
    if (pipe2(wakeFds_, O_NONBLOCK | O_CLOEXEC) != 0) {
        return;
    }
    // The port is held by a socket that never listens; the listener shares it
    // (SO_REUSEPORT on both) and can go away while the port stays taken.
    int one = 1;
    int reserve = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (reserve < 0) {
        return;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port. getsockname() writes the chosen number back into
    // addr, so the listener's bind below asks for that same port.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::setsockopt(reserve, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) != 0 ||
        ::bind(reserve, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(reserve, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(reserve);
        return;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        ::close(reserve);
        return;
    }
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        ::close(reserve);
        return;
    }
    reserveFd_ = reserve;
    listenFd_ = fd;
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { run(); });
}

FakeGameServer::~FakeGameServer()
{
    stop_.store(true);
    if (wakeFds_[1] >= 0) {
        char b = 1;
        [[maybe_unused]] ssize_t r = ::write(wakeFds_[1], &b, 1);
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    for (Client& c : clients_) {
        ::close(c.fd);
    }
    if (listenFd_ >= 0) {
        ::close(listenFd_);
    }
    if (reserveFd_ >= 0) {
        ::close(reserveFd_);
    }
    for (int fd : wakeFds_) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void FakeGameServer::run()
{
    while (!stop_.load()) {
        std::vector<pollfd> fds;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Only this thread closes the listener, and never while it polls
            // it: a socket closed under a running poll() stays alive until the
            // poll returns and can still complete a handshake.
            if (stopListening_ && listenFd_ >= 0) {
                ::close(listenFd_);
                listenFd_ = -1;
                listenerClosed_.notify_all();
            }
            fds.push_back(pollfd{wakeFds_[0], POLLIN, 0});
            if (listenFd_ >= 0) {
                fds.push_back(pollfd{listenFd_, POLLIN, 0});
            }
            // With reading off the clients are not polled at all, so a client that closes also
            // goes unnoticed, and clientOpen() can stay true until reading is on again.
            if (reading_.load()) {
                for (const Client& c : clients_) {
                    fds.push_back(pollfd{c.fd, POLLIN, 0});
                }
            }
        }
        if (::poll(fds.data(), fds.size(), 50) < 0 && errno != EINTR) {
            break;
        }
        char drain[64];
        // Empties the nonblocking pipe however many wake bytes have piled up; a byte left behind
        // would make the next poll() return at once.
        while (::read(wakeFds_[0], drain, sizeof drain) > 0) {
        }
        std::lock_guard<std::mutex> lock(mutex_);
        // fds is a snapshot from before the poll, with the listener ahead of the clients. New
        // connections are therefore accepted before this pass closes any client, so a freed
        // descriptor number cannot go to a new client while an old entry for it is still to come.
        for (const pollfd& p : fds) {
            if (p.revents == 0 || p.fd == wakeFds_[0]) {
                continue;
            }
            if (p.fd == listenFd_) {
                acceptOne();
                continue;
            }
            for (auto it = clients_.begin(); it != clients_.end(); ++it) {
                if (it->fd != p.fd) {
                    continue;
                }
                if (!readFrom(*it)) {
                    ::close(it->fd);
                    if (latestFd_ == it->fd) {
                        // No older client takes over: with A and B connected and B, the latest,
                        // closed, send() returns false although A is still there.
                        latestFd_ = -1;
                    }
                    clients_.erase(it);
                }
                break;
            }
        }
    }
}

// Expects mutex_ to be held. Accepts until the queue is empty, since one poll can report several
// waiting connections; the last one accepted becomes the target of send() and dropClient().
void FakeGameServer::acceptOne()
{
    for (;;) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        // Replies go out at once rather than waiting for the client's acknowledgements.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        clients_.push_back(Client{fd, {}});
        latestFd_ = fd;
        ++accepted_;
        if (!greeting_.empty()) {
            sendAll(fd, greeting_.data(), greeting_.size());
        }
    }
}

// Expects mutex_ to be held. Reads until the socket would block, then parses what has gathered.
// False makes run() close and forget the client: on end of stream, a socket error or an oversized
// length.
bool FakeGameServer::readFrom(Client& client)
{
    uint8_t chunk[8192];
    for (;;) {
        ssize_t got = ::recv(client.fd, chunk, sizeof chunk, 0);
        if (got > 0) {
            // A dropped client is still drained, so that the end of its stream is reached, but its
            // bytes are not kept.
            if (!client.dropped) {
                client.buffer.insert(client.buffer.end(), chunk, chunk + got);
            }
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            break;
        }
        return false;
    }
    if (client.dropped) {
        return true;
    }
    ByteVector& b = client.buffer;
    ByteVector echo;
    size_t at = 0;
    while (b.size() - at >= kHeader) {
        uint16_t magic;
        std::memcpy(&magic, b.data() + at, 2);
        // Resynchronises one byte at a time: three stray bytes ahead of a frame raise skipped_ by
        // 3 and the frame is still found. A tail under 12 bytes waits until more arrives.
        if (magic != kMagic) {
            ++at;
            ++skipped_;
            continue;
        }
        uint32_t length = u32(b, at + 4);
        if (length > kMaxPayload) {
            return false;
        }
        // The loop condition guarantees 12 bytes here, so the subtraction cannot wrap. With a
        // length of 5 and 15 bytes at hand, 3 < 5 leaves the frame for a later read; with 17 it is
        // taken and at moves on by 17.
        if (b.size() - at - kHeader < length) {
            break;
        }
        ByteVector frame(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + kHeader + length));
        if (echo_.load()) {
            echo.insert(echo.end(), frame.begin(), frame.end());
        }
        frames_.push_back(std::move(frame));
        at += kHeader + length;
    }
    b.erase(b.begin(), b.begin() + static_cast<long>(at));
    // Everything one read completed goes back in one write.
    if (!echo.empty()) {
        sendAll(client.fd, echo.data(), echo.size());
    }
    return true;
}

bool FakeGameServer::sendAll(int fd, const uint8_t* data, size_t n)
{
    // Bounded: gives up when the peer takes nothing for about five seconds.
    int idlePolls = 0;
    while (n > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE
        // could end the test program.
        ssize_t sent = ::send(fd, data, n, MSG_NOSIGNAL);
        if (sent > 0) {
            data += sent;
            n -= static_cast<size_t>(sent);
            idlePolls = 0;
            continue;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (++idlePolls > 500) {
                return false;
            }
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 10);
            continue;
        }
        return false;
    }
    return true;
}

void FakeGameServer::setGreeting(const ByteVector& bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    greeting_ = bytes;
}

void FakeGameServer::setReading(bool reading)
{
    reading_.store(reading);
    char b = 1;
    [[maybe_unused]] ssize_t r = ::write(wakeFds_[1], &b, 1);
}

size_t FakeGameServer::skipped()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return skipped_;
}

size_t FakeGameServer::accepted()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return accepted_;
}

bool FakeGameServer::clientOpen()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return latestFd_ >= 0;
}

std::vector<ByteVector> FakeGameServer::frames()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
}

size_t FakeGameServer::frameCount()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_.size();
}

void FakeGameServer::clearFrames()
{
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.clear();
}

bool FakeGameServer::send(const ByteVector& bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (latestFd_ < 0) {
        return false;
    }
    return sendAll(latestFd_, bytes.data(), bytes.size());
}

void FakeGameServer::dropClient()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (latestFd_ >= 0) {
        // The server thread sees the end of the stream and closes the descriptor.
        ::shutdown(latestFd_, SHUT_RDWR);
        for (Client& c : clients_) {
            if (c.fd == latestFd_) {
                c.dropped = true;
            }
        }
        latestFd_ = -1;
    }
}

void FakeGameServer::stopListening()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Set under the lock that run() takes before checking it. wait_for() releases that lock while
    // it waits, which lets run() close the listener and signal.
    stopListening_ = true;
    char b = 1;
    [[maybe_unused]] ssize_t r = ::write(wakeFds_[1], &b, 1);
    // Bounded: the thread wakes at once (or within its 50 ms poll timeout).
    listenerClosed_.wait_for(lock, std::chrono::seconds(30), [this] { return listenFd_ < 0; });
}

bool FakeGameServer::waitFor(const std::function<bool()>& pred, int polls)
{
    // pred runs once more after the last sleep, so polls = 0 still checks once. Call this without
    // holding mutex_, since the predicates below lock it.
    for (int i = 0; i < polls; ++i) {
        if (pred()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
}

bool FakeGameServer::waitForClients(size_t n, int polls)
{
    return waitFor([&] { return accepted() >= n; }, polls);
}

bool FakeGameServer::waitForFrames(size_t n, int polls)
{
    return waitFor([&] { return frameCount() >= n; }, polls);
}

ByteVector FakeGameServer::frame(const ByteVector& payload)
{
    // For the payload {1, 2, 3} the length is 3, the sum is 6 and the result has 15 bytes. The sum
    // wraps at 32 bits, and readFrom() does not compare it with the payload.
    uint32_t length = static_cast<uint32_t>(payload.size());
    uint32_t sum = 0;
    for (uint8_t b : payload) {
        sum += b;
    }
    uint8_t header[kHeader] = {};
    std::memcpy(header, &kMagic, 2);
    std::memcpy(header + 4, &length, 4);
    std::memcpy(header + 8, &sum, 4);
    ByteVector out;
    out.reserve(kHeader + payload.size());
    out.assign(header, header + kHeader);
    for (uint8_t b : payload) {
        out.push_back(b);
    }
    return out;
}

ByteVector FakeGameServer::payloadOf(const ByteVector& frame)
{
    if (frame.size() < kHeader) {
        return {};
    }
    return ByteVector(frame.begin() + kHeader, frame.end());
}

uint32_t FakeGameServer::u32(const ByteVector& bytes, size_t offset)
{
    if (offset + 4 > bytes.size()) {
        return 0;
    }
    uint32_t v;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

} // namespace kite_test

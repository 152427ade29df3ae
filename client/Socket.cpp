#include "client/Socket.h"

#include "client/InfScheduler.h"
#include "client/NetDispatch.h"
#include "client/SendBuffer.h"
#include "client/Thread.h"
#include "client/Trans.h"
#include "kite/foundation/Endian.h"
#include "kite/foundation/Log.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace net {

std::atomic<int> reachability_generation{0};

namespace {

std::atomic<Clock> g_clock{nullptr};
std::atomic<int64_t> g_pollMicros{100000};
std::atomic<uint32_t> g_maxFrameLength{16u * 1024u * 1024u};
std::atomic<uint32_t> g_progressRate{1024};
std::atomic<int> g_progressWindow{30};

std::chrono::microseconds monotonicMicros()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::microseconds(ts.tv_nsec / 1000);
}

constexpr int64_t kMicros = 1000000;

} // namespace

void set_clock(Clock clock)
{
    g_clock.store(clock);
}

std::chrono::microseconds now()
{
    Clock clock = g_clock.load();
    return clock != nullptr ? clock() : monotonicMicros();
}

int64_t now_seconds()
{
    return std::chrono::floor<std::chrono::seconds>(now()).count();
}

void set_poll_interval(std::chrono::microseconds interval)
{
    g_pollMicros.store(interval.count() < 0 ? 0 : interval.count());
}

std::chrono::microseconds poll_interval()
{
    return std::chrono::microseconds(g_pollMicros.load());
}

void set_max_frame_length(uint32_t bytes)
{
    g_maxFrameLength.store(bytes);
}

uint32_t max_frame_length()
{
    return g_maxFrameLength.load();
}

void set_frame_progress_floor(uint32_t bytes_per_second, int seconds)
{
    g_progressRate.store(bytes_per_second);
    g_progressWindow.store(seconds < 1 ? 1 : seconds);
}

uint32_t frame_progress_rate()
{
    return g_progressRate.load();
}

int frame_progress_window()
{
    return g_progressWindow.load();
}

// ---- reassembly ---------------------------------------------------------------

FrameReassembler::FrameReassembler(Sink sink) : buffer_(1024), sink_(std::move(sink)) {}

void FrameReassembler::clear()
{
    buffer_.clear();
    buffer_.shrink(kept_capacity);
}

size_t FrameReassembler::announced() const
{
    if (buffer_.length() < 8 || kite::readLE16(buffer_.at(0)) != msg::frame_magic) {
        return 0;
    }
    return msg::frame_header_size + kite::readLE32(buffer_.at(4));
}

bool FrameReassembler::feed(const void* bytes, size_t n)
{
    if (bytes == nullptr || n == 0) {
        return true;
    }
    buffer_.seek(buffer_.length());
    buffer_.write(bytes, n);
    buffer_.seek(0);

    constexpr size_t smallestFrame = msg::frame_header_size + msg::min_payload_size;
    bool reported = false;
    // A header is judged as soon as it is in: an oversized length breaks the
    // stream at once rather than once a smallest frame's bytes follow it.
    while (buffer_.remaining() >= msg::frame_header_size) {
        size_t at = buffer_.tell();
        const uint16_t magic = kite::readLE16(buffer_.at(at));
        if (magic != msg::frame_magic) {
            if (buffer_.remaining() < smallestFrame) {
                break;
            }
            if (!reported) {
                msg::print("pack_progress: flag != 0xe1c7");
                reported = true;
            }
            buffer_.seek(at + 1);
            continue;
        }
        uint32_t length = kite::readLE32(buffer_.at(at + 4));
        if (length > max_frame_length()) {
            msg::print("[net::pack_progress] frame length %u above %u, stream dropped\n", length,
                       max_frame_length());
            msg::log("error", "[net::pack_progress] frame length %u above %u, stream dropped\n", length,
                     max_frame_length());
            clear();
            return false;
        }
        if (buffer_.remaining() < smallestFrame || buffer_.remaining() - msg::frame_header_size < length) {
            break;
        }
        sink_(buffer_.at(at + msg::frame_header_size), length);
        ++taken_;
        buffer_.seek(at + msg::frame_header_size + length);
    }
    // The cursor stops at a frame that began in an earlier feed only when
    // nothing was taken (then nothing moves); otherwise at most this feed's
    // bytes move to the front.
    buffer_.compact();
    if (buffer_.capacity() > kept_capacity && buffer_.length() <= kept_capacity / 2) {
        buffer_.shrink(kept_capacity);
    }
    return true;
}

wd::CStream synthetic_message(uint32_t id)
{
    unsigned char payload[msg::min_payload_size] = {};
    uint32_t rootLength = msg::min_payload_size - 4;
    std::memcpy(payload, &rootLength, 4);
    std::memcpy(payload + msg::payload_id_offset, &id, 4);
    return wd::CStream(payload, sizeof payload);
}

// ---- the socket thread ---------------------------------------------------------

namespace {

// One attempt to connect: created (to resolve and start), connecting,
// connected (handed over), or failed (to be closed).
struct Connection {
    enum State { Failed = 0, Created = 1, Connecting = 2, Connected = 3 };
    State state = Created;
    int socket = -1;
    std::string host;
    uint16_t port = 0;
    sockaddr_in address{};
    int generation = 0;
};

// Everything one socket thread works with. The stop request belongs to this
// thread alone, so a thread started after a disconnect is never stopped by it.
struct Session {
    Session(std::string h, uint16_t p)
        : host(std::move(h)), port(p),
          reassembly([this](const unsigned char* payload, size_t n) { msg::push(payload, n, &stop); })
    {
    }
    ~Session()
    {
        if (wakeFd >= 0) {
            ::close(wakeFd);
        }
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Signals the thread's wait: a frame was queued or a stop requested.
    void wake() const
    {
        if (wakeFd >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] ssize_t written = ::write(wakeFd, &one, sizeof one);
        }
    }

    pthread_t thread{};
    // The eventfd that ends the thread's idle wait early (-1 when none could
    // be made: the wait then runs its full interval).
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> connected{false};
    std::atomic<uint64_t> passes{0};
    std::atomic<uint64_t> attempts{0};
    std::atomic<uint64_t> received{0};
    std::atomic<size_t> reassemblyCapacity{0};
    std::atomic<uint64_t> acknowledged{0};

    // Socket thread only.
    const std::string host;
    const uint16_t port;
    int socket = -1;
    int generation = 0;
    // Whole seconds.
    int64_t lastReceive = 0;
    // The progress window of the unfinished frame: when it began (in
    // microseconds) and the bytes received since.
    int64_t windowStart = 0;
    uint64_t windowBytes = 0;
    // While bytes wait for the server (in the send buffer, or in the
    // kernel's send queue not yet acknowledged): when the server last took
    // some (or they began to wait), in microseconds.
    std::optional<int64_t> sendWaitSince;
    // Of the open connection: the bytes the kernel has taken from the send
    // buffer, and of those the ones the server's end has acknowledged.
    uint64_t handed = 0;
    uint64_t acked = 0;
    bool lost = false;
    std::optional<int64_t> lastAttempt;
    FrameReassembler reassembly;
    std::map<int, Connection> connections; // by descriptor, stepped in ascending order
};

// ---- name cache

struct DnsCache {
    std::mutex mutex;
    std::map<std::string, in_addr> addresses;
};

DnsCache& dnsCache()
{
    static auto* cache = new DnsCache();
    return *cache;
}

void dnsForget(const std::string& host)
{
    DnsCache& cache = dnsCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.addresses.erase(host);
}

// Takes the host's address from the cache, or resolves it (blocking this
// thread) and caches the first IPv4 address.
bool resolve(const std::string& host, in_addr& out)
{
    DnsCache& cache = dnsCache();
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        auto it = cache.addresses.find(host);
        if (it != cache.addresses.end()) {
            out = it->second;
            return true;
        }
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || result == nullptr) {
        msg::print("[async::progress] gethostbyname return NULL");
        return false;
    }
    bool ok = result->ai_addr != nullptr && result->ai_addrlen >= sizeof(sockaddr_in);
    if (ok) {
        out = reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_addr;
    }
    freeaddrinfo(result);
    if (!ok) {
        msg::print("[async::progress] content->h_length <= 0");
        return false;
    }
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.addresses[host] = out;
    return true;
}

// ---- losses and recoveries

// Queued whole: fed to the reassembly it could land in the middle of a frame.
void queueSynthetic(Session& s, uint32_t id)
{
    wd::CStream payload = synthetic_message(id);
    msg::push(payload.at(0), payload.length(), &s.stop);
}

// A frame the lost connection had sent in part is not finished on the next
// one, which must start at a frame boundary: what is left of it is dropped,
// and the server asks for the frame again by its sequence number (it is in
// the resend cache). After a disconnect the buffer belongs to the next
// connection and is left alone.
void dropUnfinishedFrame(Session& s)
{
    SendBuffer& buffer = send_buffer();
    CMutexGuard guard(buffer.mutex());
    if (s.stop.load()) {
        return;
    }
    if (size_t dropped = buffer.dropUnfinishedFrame()) {
        msg::log("net", "[net::socket_progress] the last %zu bytes of a frame cut by the lost connection dropped\n",
                 dropped);
    }
}

// Closes the connection: whatever was left of an unfinished frame, received
// or sent, goes with it, then the disconnection message is queued.
void closeSocket(Session& s)
{
    ::close(s.socket);
    s.socket = -1;
    s.connected.store(false);
    s.sendWaitSince.reset();
    s.handed = 0;
    s.acked = 0;
    s.acknowledged.store(0);
    s.reassembly.clear();
    s.reassemblyCapacity.store(s.reassembly.capacity());
    dropUnfinishedFrame(s);
    queueSynthetic(s, msg::msg_id_disconnected);
    s.lost = true;
}

void onConnected(Session& s, int socket, int generation)
{
    if (socket < 0) {
        return;
    }
    if (s.socket >= 0 || generation != reachability_generation.load()) {
        ::close(socket);
        return;
    }
    s.socket = socket;
    s.generation = generation;
    s.lastReceive = now_seconds();
    s.sendWaitSince.reset();
    s.handed = 0;
    s.acked = 0;
    s.acknowledged.store(0);
    s.reassembly.clear();
    s.connected.store(true);
    // Before anything of this connection can be read, so the scripts hear of
    // the recovery ahead of the new connection's messages.
    if (s.lost) {
        queueSynthetic(s, msg::msg_id_reconnected);
        s.lost = false;
    }
}

// ---- connection attempts

void connectAsync(Session& s, int generation)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        msg::print("[async::connect_async] create error: %d\n", errno);
        return;
    }
    msg::print("[async::connect_async] create socket: %d\n", fd);
    Connection c;
    c.socket = fd;
    c.host = s.host;
    c.port = s.port;
    c.generation = generation;
    s.connections[fd] = c;
    s.attempts.fetch_add(1);
}

bool inProgress(int err)
{
    return err == EAGAIN || err == EWOULDBLOCK || err == EINPROGRESS || err == EALREADY;
}

void startConnect(Connection& c)
{
    in_addr address{};
    if (!resolve(c.host, address)) {
        c.state = Connection::Failed;
        return;
    }
    int flags = fcntl(c.socket, F_GETFL, 0);
    fcntl(c.socket, F_SETFL, (flags < 0 ? 0 : flags) | O_NONBLOCK);
    c.address.sin_family = AF_INET;
    c.address.sin_port = htons(c.port);
    c.address.sin_addr = address;
    if (::connect(c.socket, reinterpret_cast<const sockaddr*>(&c.address), sizeof c.address) == 0 ||
        inProgress(errno)) {
        c.state = Connection::Connecting;
        msg::print("[async::connect_async] socket connect[%d]: %s-%hu\n", c.socket, c.host.c_str(), c.port);
        return;
    }
    int err = errno;
    c.state = Connection::Failed;
    msg::print("[async::connect_async] socket[%d] init error[%d]\n", c.socket, err);
    dnsForget(c.host);
}

void confirmConnect(Connection& c)
{
    // Asking again reports the outcome: success (or EISCONN) once connected,
    // the pending error when the attempt failed.
    if (::connect(c.socket, reinterpret_cast<const sockaddr*>(&c.address), sizeof c.address) == 0 ||
        errno == EISCONN) {
        c.state = Connection::Connected;
        return;
    }
    if (inProgress(errno)) {
        return;
    }
    int err = errno;
    c.state = Connection::Failed;
    msg::print("[async::connect_async] socket[%d] connect error[%d]\n", c.socket, err);
    dnsForget(c.host);
}

// Advances every attempt by at most one state.
void progress(Session& s)
{
    for (auto it = s.connections.begin(); it != s.connections.end();) {
        Connection& c = it->second;
        switch (c.state) {
        case Connection::Failed:
            ::close(c.socket);
            it = s.connections.erase(it);
            continue;
        case Connection::Created:
            startConnect(c);
            break;
        case Connection::Connecting:
            confirmConnect(c);
            break;
        case Connection::Connected: {
            msg::print("[async::connect_async] socket connected[%d]\n", c.socket);
            int socket = c.socket;
            int generation = c.generation;
            it = s.connections.erase(it);
            onConnected(s, socket, generation);
            continue;
        }
        }
        ++it;
    }
}

// ---- one pass while connected

// The clock as a pass read it.
struct Now {
    int64_t seconds; // whole
    int64_t micros;
};

enum class SendResult { Nothing, Sent, Failed };

SendResult sendPending(Session& s)
{
    SendBuffer& buffer = send_buffer();
    CMutexGuard guard(buffer.mutex());
    // After a disconnect the buffer's bytes belong to the next connection.
    if (s.stop.load() || buffer.pending() == 0) {
        return SendResult::Nothing;
    }
    long sent = buffer.drain([&](const void* bytes, size_t n) {
        return static_cast<long>(::send(s.socket, bytes, n, MSG_NOSIGNAL | MSG_DONTWAIT));
    });
    if (sent < 1) {
        msg::print("[net::send] failure size %d\n", static_cast<int>(sent));
        return SendResult::Failed;
    }
    s.handed += static_cast<uint64_t>(sent);
    return SendResult::Sent;
}

// The bytes the kernel holds for the connection that the server's end has
// not acknowledged yet (sent or not); 0 where the kernel cannot say.
uint64_t unacknowledged(int socket)
{
    int queued = 0;
    if (::ioctl(socket, SIOCOUTQ, &queued) != 0 || queued < 0) {
        return 0;
    }
    return static_cast<uint64_t>(queued);
}

// Whether the bytes waiting for the server have made no progress for more
// than timeout_seconds (and then says so): the server has stopped reading.
// Progress is what the server takes: bytes its end acknowledges. Bytes that
// only move from the send buffer into the kernel's queue are none, and
// neither are acknowledgements of nothing new (a closed receive window that
// stays closed).
bool sendStalled(Session& s, const Now& now)
{
    const uint64_t inKernel = std::min<uint64_t>(unacknowledged(s.socket), s.handed);
    const uint64_t acked = s.handed - inKernel;
    const uint64_t waiting = send_buffer().pending() + inKernel;
    const bool progress = acked > s.acked;
    s.acked = acked;
    s.acknowledged.store(acked);
    if (waiting == 0) {
        s.sendWaitSince.reset();
        return false;
    }
    if (progress || !s.sendWaitSince) {
        s.sendWaitSince = now.micros;
        return false;
    }
    if (now.micros - *s.sendWaitSince <= timeout_seconds * kMicros) {
        return false;
    }
    char line[256];
    std::snprintf(line, sizeof line,
                  "[net::socket_progress] send stalled: %llu bytes waiting made no progress in %.1f s, "
                  "connection closed\n",
                  static_cast<unsigned long long>(waiting),
                  static_cast<double>(now.micros - *s.sendWaitSince) / kMicros);
    msg::print("%s", line);
    msg::log("error", "%s", line);
    return true;
}

// Whether the unfinished frame has made too little progress in its window
// (and then says so); a window that brought enough starts the next one.
bool frameTooSlow(Session& s, const Now& now)
{
    const int window = frame_progress_window();
    if (s.reassembly.buffered() == 0 || now.micros - s.windowStart < window * kMicros) {
        return false;
    }
    const uint64_t floor = uint64_t{frame_progress_rate()} * static_cast<uint64_t>(window);
    if (s.windowBytes >= floor) {
        s.windowStart = now.micros;
        s.windowBytes = 0;
        return false;
    }
    const size_t have = s.reassembly.buffered();
    const size_t whole = s.reassembly.announced();
    char size[64];
    if (whole > 0) {
        std::snprintf(size, sizeof size, "%zu of %zu", have, whole);
    } else {
        std::snprintf(size, sizeof size, "%zu", have);
    }
    char line[256];
    std::snprintf(line, sizeof line,
                  "[net::socket_progress] frame too slow: %llu bytes in %.1f s, below %u bytes a second; "
                  "%s bytes of it in, connection closed\n",
                  static_cast<unsigned long long>(s.windowBytes),
                  static_cast<double>(now.micros - s.windowStart) / kMicros, frame_progress_rate(), size);
    msg::print("%s", line);
    msg::log("error", "%s", line);
    return true;
}

// Returns whether the pass should end with the idle wait.
bool receivePass(Session& s, std::vector<unsigned char>& chunk, const Now& now)
{
    ssize_t got = -1;
    int err = EAGAIN;
    if (msg::receive_full()) {
        // The scripts have not caught up: nothing is read (the server's bytes
        // wait in the network), and the wait is no silence of the server,
        // nor a frame's lack of progress, nor the send's (a server blocked
        // writing to us may not read until we do).
        s.lastReceive = now.seconds;
        s.windowStart = now.micros;
        s.windowBytes = 0;
        if (s.sendWaitSince) {
            s.sendWaitSince = now.micros;
        }
    } else {
        got = ::recv(s.socket, chunk.data(), chunk.size(), MSG_DONTWAIT);
        err = errno;
    }
    if (got > 0) {
        s.lastReceive = now.seconds;
        s.received.fetch_add(static_cast<uint64_t>(got));
        const bool begins = s.reassembly.buffered() == 0;
        const uint64_t taken = s.reassembly.taken();
        if (!s.reassembly.feed(chunk.data(), static_cast<size_t>(got))) {
            closeSocket(s);
        } else if (begins || s.reassembly.taken() != taken) {
            // A frame was begun or finished: the window of the one now
            // unfinished (if any) starts with what of it is in.
            s.windowStart = now.micros;
            s.windowBytes = s.reassembly.buffered();
        } else {
            s.windowBytes += static_cast<uint64_t>(got);
        }
        s.reassemblyCapacity.store(s.reassembly.capacity());
        if (s.socket >= 0 && frameTooSlow(s, now)) {
            closeSocket(s);
        }
        return false;
    }
    if (got < 0 && (err == EAGAIN || err == EWOULDBLOCK || err == EINTR)) {
        if (s.lastReceive < now.seconds - timeout_seconds) {
            msg::print("[net::socket_progress] timeout!");
            closeSocket(s);
        } else if (frameTooSlow(s, now)) {
            closeSocket(s);
        }
        SendResult result = s.socket >= 0 ? sendPending(s) : SendResult::Nothing;
        if (s.socket >= 0 && sendStalled(s, now)) {
            closeSocket(s);
        }
        progress(s);
        // A send the socket refused (its buffer is full, or it failed) waits
        // one poll interval before the next try.
        return result != SendResult::Sent;
    }
    msg::print("[net::socket_progress] recv: 0");
    closeSocket(s);
    return false;
}

// The idle wait of a pass: at most one poll interval, ended early by bytes
// to read (unless the receive queue is full), a connection attempt that
// completed or failed, a frame queued for sending or a stop request.
void waitForWork(Session& s)
{
    std::vector<pollfd> fds;
    fds.reserve(2 + s.connections.size());
    if (s.wakeFd >= 0) {
        fds.push_back({s.wakeFd, POLLIN, 0});
    }
    // A hung-up socket reports readiness even without asked events, so one
    // that is not to be read is left out entirely.
    if (s.socket >= 0 && !msg::receive_full()) {
        fds.push_back({s.socket, POLLIN, 0});
    }
    for (const auto& entry : s.connections) {
        fds.push_back({entry.second.socket, POLLOUT, 0});
    }
    const int64_t micros = poll_interval().count();
    timespec timeout{static_cast<time_t>(micros / 1000000), static_cast<long>(micros % 1000000) * 1000};
    if (::ppoll(fds.data(), fds.size(), &timeout, nullptr) > 0 && s.wakeFd >= 0 && (fds[0].revents & POLLIN) != 0) {
        uint64_t count = 0;
        [[maybe_unused]] ssize_t got = ::read(s.wakeFd, &count, sizeof count);
    }
}

int socketProgress(void* arg)
{
    Session& s = *static_cast<Session*>(arg);
    std::vector<unsigned char> chunk(receive_chunk);
    s.lost = false;
    s.lastAttempt.reset();
    do {
        s.passes.fetch_add(1);
        const std::chrono::microseconds micros = net::now();
        const Now now{std::chrono::floor<std::chrono::seconds>(micros).count(), micros.count()};
        int generation = reachability_generation.load();
        if (s.socket >= 0 && s.generation != generation) {
            closeSocket(s);
        }
        bool idle = true;
        if (s.socket >= 0) {
            idle = receivePass(s, chunk, now);
        } else {
            if (!s.lastAttempt || now.seconds > *s.lastAttempt + reconnect_seconds) {
                s.lastAttempt = now.seconds;
                connectAsync(s, generation);
            }
            progress(s);
        }
        if (idle && !s.stop.load()) {
            waitForWork(s);
        }
    } while (!s.stop.load());

    if (s.socket >= 0) {
        ::close(s.socket);
        s.socket = -1;
        s.connected.store(false);
    }
    for (auto& entry : s.connections) {
        ::close(entry.second.socket);
    }
    s.connections.clear();
    s.finished.store(true);
    return 0;
}

// ---- main-thread side

struct SocketState {
    std::mutex mutex;
    std::string host;
    uint16_t port = 0;
    std::unique_ptr<Session> current;
    std::vector<std::unique_ptr<Session>> stopping;
};

SocketState& socketState()
{
    static auto* state = new SocketState();
    return *state;
}

void joinFinished(SocketState& st)
{
    for (auto it = st.stopping.begin(); it != st.stopping.end();) {
        if ((*it)->finished.load()) {
            pthread_join((*it)->thread, nullptr);
            it = st.stopping.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace

void connect(const std::string& host, uint16_t port)
{
    SocketState& st = socketState();
    std::lock_guard<std::mutex> lock(st.mutex);
    joinFinished(st);
    if (st.current) {
        return;
    }
    st.host = host;
    st.port = port;
    auto session = std::make_unique<Session>(host, port);
    if (start_thread(&session->thread, socketProgress, session.get()) != 0) {
        cpp_log("net", "[net::connect] socket thread could not be started\n");
        return;
    }
    send_buffer().setWakeup(session->wakeFd);
    st.current = std::move(session);
}

void disconnect()
{
    SocketState& st = socketState();
    std::lock_guard<std::mutex> lock(st.mutex);
    // Whatever ran before, nothing queued for one server goes to the next:
    // a frame sent before any connect is emptied out as well.
    if (st.current) {
        send_buffer().setWakeup(-1);
        st.current->stop.store(true);
        st.current->wake();
        st.stopping.push_back(std::move(st.current));
    }
    send_buffer().clear();
    msg::clear();
}

void shutdown()
{
    disconnect();
    SocketState& st = socketState();
    std::lock_guard<std::mutex> lock(st.mutex);
    for (auto& session : st.stopping) {
        pthread_join(session->thread, nullptr);
    }
    st.stopping.clear();
    msg::flush_repeats();
}

SocketStats stats()
{
    SocketState& st = socketState();
    std::lock_guard<std::mutex> lock(st.mutex);
    SocketStats out;
    if (st.current) {
        out.running = true;
        out.connected = st.current->connected.load();
        out.passes = st.current->passes.load();
        out.attempts = st.current->attempts.load();
        out.received = st.current->received.load();
        out.reassemblyCapacity = st.current->reassemblyCapacity.load();
        out.acknowledged = st.current->acknowledged.load();
    }
    return out;
}

int trans_base_connect(lua_State* L)
{
    int argc = lua_gettop(L);
    if (argc < 2) {
        cpp_log("net", "trans_base_connect param count[%d] error!\n", argc);
        return 0;
    }
    size_t length = 0;
    const char* text = lua_tolstring(L, 1, &length);
    std::string host = text != nullptr ? std::string(text, length) : std::string();
    lua_Integer port = lua_tointeger(L, 2);
    cpp_log("net", "trans_base_connect %s:%d\n", host.c_str(), static_cast<int>(port));
    if (port < 1 || port > 65535) {
        cpp_log("net", "trans_base_connect port %lld out of range\n", static_cast<long long>(port));
        return 0;
    }
    connect(host, static_cast<uint16_t>(port));
    return 0;
}

int trans_base_disconnect(lua_State*)
{
    disconnect();
    return 0;
}

void install_connection_functions()
{
    trans_base_set_connection_functions(trans_base_connect, trans_base_disconnect);
}

} // namespace net

namespace async {

bool dns_cached(const std::string& host)
{
    auto& cache = net::dnsCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    return cache.addresses.count(host) != 0;
}

void dns_clear()
{
    auto& cache = net::dnsCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.addresses.clear();
}

} // namespace async

void notify_reachability_changed(const std::string& status)
{
    net::reachability_generation.fetch_add(1);
    async::dns_clear();
    msg::print("notify_reachability_changed: %s\n", status.c_str());
    inf::call_lua("EventMgr.dispatch", "reachabilityChanged", status);
}

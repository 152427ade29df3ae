#pragma once
// A blocking TCP client on 127.0.0.1 for tests that talk to a local server
// (the debug console): each receive waits at most the timeout given.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace kite::test {

class LoopbackClient {
public:
    explicit LoopbackClient(int port, int receiveTimeoutMs = 100)
    {
        _fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (_fd < 0) {
            return;
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval timeout{receiveTimeoutMs / 1000, (receiveTimeoutMs % 1000) * 1000};
        setsockopt(_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        if (::connect(_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close();
        }
    }
    ~LoopbackClient() { close(); }
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool connected() const { return _fd >= 0; }

    // True when every byte was sent.
    bool send(const std::string& bytes)
    {
        size_t done = 0;
        while (_fd >= 0 && done < bytes.size()) {
            const ssize_t n = ::send(_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return done == bytes.size();
    }

    // What arrives before the timeout; empty when nothing did.
    std::string receive()
    {
        char buffer[512];
        const ssize_t n = _fd >= 0 ? recv(_fd, buffer, sizeof buffer, 0) : -1;
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }

    void close()
    {
        if (_fd >= 0) {
            ::close(_fd);
            _fd = -1;
        }
    }

private:
    int _fd = -1;
};

} // namespace kite::test

#pragma once
// An HTTP/1.1 server for tests: a real listener on 127.0.0.1 with an ephemeral
// port, served by its own thread, one connection at a time, each closed after
// its response. Replies are set per path; an unknown path gets 404 with the
// body "not found". Every request is recorded.
//
// With tls set the server speaks HTTPS with a self-signed certificate for
// 127.0.0.1 made when the server starts (so no client that checks
// certificates accepts it).
//
// A gated reply sends its first body piece, then waits for one release() before
// each further piece (at most 10 s, then the connection is dropped), so a test
// can look at what arrived in between without depending on timing.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kite_test {

class TestHttpServer {
public:
    enum class Framing {
        Length,   // a Content-Length header (named lengthName)
        Close,    // no length: the body ends when the connection closes
        Chunked,  // Transfer-Encoding: chunked, one chunk per body piece
    };

    struct Reply {
        int status = 200;
        std::vector<std::string> headers;  // extra header lines, without line ends
        std::vector<std::string> body;     // the body in pieces, each sent on its own
        Framing framing = Framing::Length;
        std::string lengthName = "Content-Length";
        bool gated = false;
    };

    struct Request {
        std::string method;
        std::string target;
        std::string head;  // request line and headers as received
        std::string body;
    };

    explicit TestHttpServer(bool tls = false);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    bool ok() const { return port_ != 0; }
    uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port><path>" (https with tls).
    std::string url(const std::string& path) const;

    void setReply(const std::string& path, const Reply& reply);
    // Lets a gated reply send its next body piece.
    void release();

    std::vector<Request> requests();
    size_t requestCount();
    // Connections whose TLS handshake failed.
    size_t handshakeFailures() const { return handshakeFailures_.load(); }

private:
    struct Connection;

    void run();
    void serve(Connection& connection);
    bool waitForRelease();

    bool tls_;
    void* sslContext_ = nullptr;  // SSL_CTX*
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> handshakeFailures_{0};

    std::mutex mutex_;
    std::condition_variable released_;
    int permits_ = 0;
    std::map<std::string, Reply> replies_;
    std::vector<Request> requests_;

    std::thread thread_;
};

// A TCP port on 127.0.0.1 that refuses connections: the socket is bound but
// never listens, for as long as the object lives.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

} // namespace kite_test

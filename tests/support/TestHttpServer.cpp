/*
 * Accepts loopback connections on one background thread and answers each from a table of canned
 * replies. The constructor binds and starts the thread; run() then waits for a client or a wake-up
 * byte, does the TLS handshake if asked and hands the connection to serve(), which parses one
 * request, records it and sends the reply. Replies, recorded requests and release permits are
 * shared with the test's thread under mutex_. The destructor has to stop and join the thread
 * before it closes the descriptors the thread uses.
 */
#include "TestHttpServer.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kite_test {

namespace {

// Checked before each read, so a head can pass this by up to one 4096-byte read before the request
// is dropped.
constexpr size_t kMaxHead = 64 * 1024;
constexpr size_t kMaxBody = 16 * 1024 * 1024;

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The value of the header `name` (lower case) in a request head, or "".
std::string headerValue(const std::string& head, const std::string& name)
{
    // The value is cut from the lowered copy too, so "100-Continue" comes back as "100-continue".
    std::string l = lower(head);
    // The leading line break ties the name to the start of a line: "length" does not match inside
    // "Content-Length".
    size_t pos = l.find("\r\n" + name + ":");
    if (pos == std::string::npos) {
        return std::string();
    }
    pos += 2 + name.size() + 1;
    size_t end = l.find("\r\n", pos);
    std::string value = l.substr(pos, end - pos);
    size_t first = value.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : value.substr(first);
}

const char* reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

SSL_CTX* makeSelfSignedContext()
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    bool ok = key != nullptr && cert != nullptr && ctx != nullptr;
    if (ok) {
        // X.509 versions count from zero, so 2 means v3.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), 0);
        X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                                   -1, -1, 0);
        // Issuer equal to subject, signed with the certificate's own key, is what makes it
        // self-signed.
        X509_set_issuer_name(cert, name);
        ok = X509_sign(cert, key, EVP_sha256()) > 0 && SSL_CTX_use_certificate(ctx, cert) == 1 &&
             SSL_CTX_use_PrivateKey(ctx, key) == 1;
    }
    // The context holds its own references to both, so these are released on success and failure
    // alike.
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!ok) {
        SSL_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

} // namespace

// One accepted client. With ssl null the bytes go straight through fd, otherwise through TLS. It
// has no destructor: run() frees ssl and closes fd.
struct TestHttpServer::Connection {
    int fd = -1;
    SSL* ssl = nullptr;

    // Some bytes, or false at the end or on an error (the socket has a 5 s timeout).
    bool readSome(std::string& into)
    {
        char buffer[4096];
        long n = ssl != nullptr ? SSL_read(ssl, buffer, sizeof buffer) : ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return false;
        }
        into.append(buffer, static_cast<size_t>(n));
        return true;
    }

    bool writeAll(const std::string& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            long n = ssl != nullptr ? SSL_write(ssl, bytes.data() + done, static_cast<int>(bytes.size() - done))
                                    : ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    }
};

TestHttpServer::TestHttpServer(bool tls) : tls_(tls)
{
    // MSG_NOSIGNAL covers only plain send(). SSL_write to a client that has gone could still raise
    // SIGPIPE and end the test program. This setting is process-wide.
    std::signal(SIGPIPE, SIG_IGN);
    if (tls_) {
        sslContext_ = makeSelfSignedContext();
        if (sslContext_ == nullptr) {
            // Each early return leaves port_ at 0, so ok() is false and no thread runs; the
            // destructor releases whatever was made.
            return;
        }
    }
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0 || ::pipe(wakeFds_) != 0) {
        return;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free one, which getsockname() then reads back.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 8) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        return;
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { run(); });
}

TestHttpServer::~TestHttpServer()
{
    stop_ = true;
    {
        // Taking the mutex after setting stop_ means a gated reply either sees stop_ in its check
        // or is already waiting when the notify comes; without it the wake-up could be missed.
        std::lock_guard<std::mutex> lock(mutex_);
        released_.notify_all();
    }
    // run() polls without a timeout, so an idle server notices the stop only through this byte.
    if (wakeFds_[1] >= 0) {
        char c = 1;
        ssize_t ignored = ::write(wakeFds_[1], &c, 1);
        (void)ignored;
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    for (int fd : {listenFd_, wakeFds_[0], wakeFds_[1]}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    SSL_CTX_free(static_cast<SSL_CTX*>(sslContext_));
}

std::string TestHttpServer::url(const std::string& path) const
{
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

void TestHttpServer::setReply(const std::string& path, const Reply& reply)
{
    std::lock_guard<std::mutex> lock(mutex_);
    replies_[path] = reply;
}

void TestHttpServer::release()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Permits are counted, so a release() made before the reply starts waiting is kept. They
    // belong to no particular reply: an unused one passes to the next gated piece.
    ++permits_;
    released_.notify_all();
}

std::vector<TestHttpServer::Request> TestHttpServer::requests()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

size_t TestHttpServer::requestCount()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
}

bool TestHttpServer::waitForRelease()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // On a timeout or a stop no permit is used up.
    bool got = released_.wait_for(lock, std::chrono::seconds(10), [this] { return stop_.load() || permits_ > 0; });
    if (!got || stop_.load()) {
        return false;
    }
    --permits_;
    return true;
}

void TestHttpServer::run()
{
    while (!stop_.load()) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            continue;
        }
        if (fds[1].revents != 0 || stop_.load()) {
            break;
        }
        if ((fds[0].revents & POLLIN) == 0) {
            continue;
        }
        Connection connection;
        connection.fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection.fd < 0) {
            continue;
        }
        // A silent client would otherwise block the only thread, and with it the destructor's
        // join.
        timeval timeout{5, 0};
        ::setsockopt(connection.fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::setsockopt(connection.fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        bool ready = true;
        if (tls_) {
            connection.ssl = SSL_new(static_cast<SSL_CTX*>(sslContext_));
            ready = connection.ssl != nullptr && SSL_set_fd(connection.ssl, connection.fd) == 1 &&
                    SSL_accept(connection.ssl) == 1;
            if (!ready) {
                ++handshakeFailures_;
                // OpenSSL's error queue is per thread, and this thread goes on to serve other
                // connections.
                ERR_clear_error();
            }
        }
        if (ready) {
            serve(connection);
        }
        if (connection.ssl != nullptr) {
            if (ready) {
                SSL_shutdown(connection.ssl);
            }
            // SSL_set_fd leaves the descriptor with the caller, so it is closed separately.
            SSL_free(connection.ssl);
        }
        ::close(connection.fd);
    }
}

void TestHttpServer::serve(Connection& connection)
{
    std::string data;
    size_t headEnd = std::string::npos;
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        if (data.size() > kMaxHead || !connection.readSome(data)) {
            return;
        }
    }
    Request request;
    // Keeps the last header's line end, which headerValue() searches for. For "GET /a HTTP/1.1"
    // plus a blank line, headEnd is 15: the head takes 17 bytes and 19 are erased, leaving any
    // body bytes already read.
    request.head = data.substr(0, headEnd + 2);
    data.erase(0, headEnd + 4);
    // In "GET /a HTTP/1.1" the spaces are at 3 and 6, giving the target "/a".
    size_t sp1 = request.head.find(' ');
    size_t sp2 = request.head.find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) {
        return;
    }
    request.method = request.head.substr(0, sp1);
    request.target = request.head.substr(sp1 + 1, sp2 - sp1 - 1);
    // A missing header gives an empty string, which converts to 0: no body is read.
    size_t length = std::strtoul(headerValue(request.head, "content-length").c_str(), nullptr, 10);
    if (length > kMaxBody) {
        return;
    }
    // Such a client may hold its body back until told to go on, so waiting for it first could
    // stall both sides.
    if (length > data.size() && headerValue(request.head, "expect") == "100-continue" &&
        !connection.writeAll("HTTP/1.1 100 Continue\r\n\r\n")) {
        return;
    }
    while (data.size() < length) {
        if (!connection.readSome(data)) {
            return;
        }
    }
    request.body = data.substr(0, length);

    Reply reply;
    {
        // The reply is copied so that the lock is not held while sending; waitForRelease() takes
        // the same mutex. Recording comes before any reply byte, so a client that has its response
        // can count on requests() showing the request. The target must match exactly, query
        // included.
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
        auto found = replies_.find(request.target);
        if (found != replies_.end()) {
            reply = found->second;
        } else {
            reply.status = 404;
            reply.body = {"not found"};
        }
    }

    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
    for (const std::string& line : reply.headers) {
        head += line + "\r\n";
    }
    size_t total = 0;
    for (const std::string& piece : reply.body) {
        total += piece.size();
    }
    if (reply.framing == Framing::Length) {
        head += reply.lengthName + ": " + std::to_string(total) + "\r\n";
    } else if (reply.framing == Framing::Chunked) {
        head += "Transfer-Encoding: chunked\r\n";
    }
    head += "Connection: close\r\n\r\n";
    if (!connection.writeAll(head)) {
        return;
    }
    for (size_t i = 0; i < reply.body.size(); ++i) {
        // Three gated pieces need two releases. Giving up here leaves the body short of its
        // declared length or final chunk.
        if (i > 0 && reply.gated && !waitForRelease()) {
            return;
        }
        const std::string& piece = reply.body[i];
        if (reply.framing == Framing::Chunked) {
            char size[32];
            // Chunk sizes are hexadecimal: 26 bytes give "1a".
            std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            // An empty piece is skipped, as a chunk of size zero would end the body.
            if (!piece.empty() && !connection.writeAll(size + piece + "\r\n")) {
                return;
            }
        } else if (!connection.writeAll(piece)) {
            return;
        }
    }
    if (reply.framing == Framing::Chunked) {
        connection.writeAll("0\r\n\r\n");
    }
}

RefusingPort::RefusingPort()
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        return;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The zeroed sin_port asks for a free port; if either call fails, port() stays 0.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port_ = ntohs(addr.sin_port);
    }
}

RefusingPort::~RefusingPort()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

} // namespace kite_test

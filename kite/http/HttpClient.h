#pragma once
// kite::network::HttpClient: runs HTTP and HTTPS requests one at a time, in the
// order they were sent, on a worker thread with libcurl, and delivers progress
// and results on the main thread through the scheduler's main-thread function
// queue. libcurl is opened by the worker for the first transfer it makes
// (kite/http/CurlLibrary.h), so nothing of it is loaded before a request.
//
// Every chunk of body bytes received gives one progress delivery (the number of
// body bytes received so far); then comes exactly one final delivery: -1 when
// the transfer completed with a status from 200 to 299, -2 otherwise (transport
// errors, timeouts, other statuses, a request of unknown type, a URL that is not
// http or https, a body larger than the cap, headers larger than the limit,
// libcurl that cannot be loaded, a request still pending when the client is
// destroyed). Every failure also logs "HttpClient: %s\n" under
// "error". Server certificates are checked against the system's trusted roots.
//
// Threads: send, setScheduler, the setters and destroyInstance are main-thread
// calls; callbacks run on the main thread. The worker touches no engine object
// other than the scheduler's function queue; every reference count changes on
// the main thread.

#include "kite/http/HttpRequest.h"
#include "kite/http/HttpResponse.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kite {
class Scheduler;
}

namespace kite::network {

class HttpClient {
public:
    // The largest body a response may have unless setMaxBodySize says otherwise.
    static constexpr size_t kDefaultMaxBodySize = 64u * 1024u * 1024u;
    // The most header bytes one transfer may receive (redirects included).
    // libcurl has limits of its own (on one line, and on all the lines of a
    // transfer), which may be lower; a transfer that passes any of them fails
    // with "response headers larger than the limit".
    static constexpr size_t kMaxHeaderBytes = 1024u * 1024u;
    // The most redirects a GET or DELETE follows.
    static constexpr long kMaxRedirects = 30;

    // The client, created on first use.
    static HttpClient* getInstance();
    // The client if one exists; never makes one.
    static HttpClient* peekInstance() { return s_instance; }
    // Stops the worker (a transfer under way is cut short) and waits for it,
    // delivers on the spot every delivery it had produced, gives each request
    // still waiting a failed final delivery, then deletes the client. Requests
    // sent from those callbacks are dropped with a logged error.
    static void destroyInstance();

    // Hands a request over with the caller's reference (see HttpRequest.h).
    // Starts the worker on first use; a null request does nothing else.
    void send(HttpRequest* request);

    // The scheduler whose main-thread function queue carries the deliveries
    // (retained). Until one is set deliveries wait; setting one posts them.
    void setScheduler(Scheduler* scheduler);
    Scheduler* getScheduler() const { return _scheduler; }

    void setTimeoutForConnect(int seconds) { _timeoutForConnect = seconds; }
    int getTimeoutForConnect() const { return _timeoutForConnect; }
    void setTimeoutForRead(int seconds) { _timeoutForRead = seconds; }
    int getTimeoutForRead() const { return _timeoutForRead; }

    // Responses whose body is larger than this (announced or received) fail.
    // Values above INT_MAX are taken as INT_MAX.
    void setMaxBodySize(size_t bytes);
    size_t getMaxBodySize() const { return _maxBodySize; }

    // Starts the worker when it is not running. Always true.
    bool lazyInitThread();

    // Delivers the oldest pending delivery of the client numbered `serial`;
    // nothing when that client is gone. Main thread; the worker posts one call
    // per delivery.
    static void dispatchResponseCallbacks(unsigned serial);

    // What a transfer produced, handed to the main thread with the final delivery.
    struct Outcome {
        bool succeed = false;
        long responseCode = -1;
        int contentLength = 0;
        std::vector<char> body;
        std::vector<char> header;
        std::string error;
    };

    // What the worker needs of a request, copied at send.
    struct Transfer {
        HttpRequest::Type type = HttpRequest::Type::UNKNOWN;
        std::string url;
        std::vector<char> data;
        std::vector<std::string> headers;
    };

private:
    struct Job {
        HttpResponse* response = nullptr;  // the client's reference; holds the request
        Transfer transfer;
    };

    struct Delivery {
        HttpResponse* response = nullptr;
        int value = 0;
        int contentLength = 0;
        std::unique_ptr<Outcome> outcome;  // final deliveries only
    };

    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void networkThread();
    Outcome perform(const Transfer& transfer, HttpResponse* response);
    // Worker: queues a delivery and posts its dispatch.
    void queueDelivery(Delivery delivery);
    // Main thread: the oldest delivery, if any, handed to its callbacks.
    bool dispatchOne();
    void deliver(Delivery& delivery);
    void shutdown();

    friend struct TransferContext;

    static HttpClient* s_instance;
    static unsigned s_nextSerial;

    const unsigned _serial;
    std::atomic<int> _timeoutForConnect{10};
    std::atomic<int> _timeoutForRead{3600};
    std::atomic<size_t> _maxBodySize{kDefaultMaxBodySize};

    std::mutex _requestMutex;  // _requests, _quit
    std::condition_variable _sleepCondition;
    std::deque<Job> _requests;
    std::atomic<bool> _quit{false};

    std::mutex _responseMutex;  // _responses, _scheduler, _unposted
    std::deque<Delivery> _responses;
    Scheduler* _scheduler = nullptr;
    size_t _unposted = 0;

    std::thread _worker;
    bool _closing = false;  // main thread
};

} // namespace kite::network

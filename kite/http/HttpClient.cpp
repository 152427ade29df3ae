/*
 * Runs HTTP transfers one at a time on a worker thread and hands results back through a scheduler.
 * send queues a job, networkThread takes it, perform runs it with libcurl, and progress and the
 * final result go through queueDelivery into _responses. Each delivery is paired with one posted
 * dispatchResponseCallbacks, or counted in _unposted until a scheduler is set. _requestMutex
 * guards the waiting jobs, _responseMutex the deliveries and the scheduler. shutdown joins the
 * worker, then delivers what is left on the calling thread.
 */
#include "kite/http/HttpClient.h"

#include "kite/http/CurlLibrary.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/Scheduler.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <utility>

namespace kite::network {

// Read and written without a lock, so creating, destroying and dispatching have to happen on one
// thread.
HttpClient* HttpClient::s_instance = nullptr;
unsigned HttpClient::s_nextSerial = 1;

namespace {

// Only text is lowered, so prefix must be given in lower case. text needs no terminating zero, as
// n bounds it.
bool startsWithNoCase(const char* text, size_t n, const char* prefix)
{
    size_t p = std::strlen(prefix);
    if (n < p) {
        return false;
    }
    for (size_t i = 0; i < p; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) {
            return false;
        }
    }
    return true;
}

bool isHttpUrl(const std::string& url)
{
    return startsWithNoCase(url.data(), url.size(), "http://") ||
           startsWithNoCase(url.data(), url.size(), "https://");
}

// The value of a "Content-Length" header line (name in any case); -1 when the
// line is another header or its value is not a plain decimal number. Values
// beyond int are INT_MAX.
long long parseContentLength(const char* line, size_t n)
{
    // "Content-Length: 42\r\n" is 20 characters: the name ends at 15, the digits run from 16 to
    // 18, and the line ending brings i to 20, giving 42. "Content-Length: 42, 42" stops at the
    // comma and gives -1.
    static const char kName[] = "content-length:";
    const size_t nameLength = sizeof kName - 1;
    if (!startsWithNoCase(line, n, kName)) {
        return -1;
    }
    size_t i = nameLength;
    while (i < n && (line[i] == ' ' || line[i] == '\t')) {
        ++i;
    }
    size_t digits = i;
    long long value = 0;
    while (i < n && line[i] >= '0' && line[i] <= '9') {
        // Clamping at each digit keeps value * 10 within long long, however many digits follow.
        value = std::min<long long>(value * 10 + (line[i] - '0'), INT_MAX);
        ++i;
    }
    if (i == digits) {
        return -1;
    }
    while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\n')) {
        ++i;
    }
    return i == n ? value : -1;
}

void failOutcome(HttpClient::Outcome& outcome, const std::string& error)
{
    outcome.succeed = false;
    outcome.error = error;
}

const char kHeadersTooLarge[] = "response headers larger than the limit";

// Whether a transfer that failed while it read a response's header lines
// failed on libcurl's own limits, which are below the client's cap: a line
// longer than libcurl's line buffer fails as out of memory, and lines past
// its total for a transfer fail as a receive error with their own message.
bool libraryHeaderLimit(CURLcode code, const char* errorBuffer)
{
    static const char kTotal[] = "Too large response headers";
    if (code == CURLE_OUT_OF_MEMORY) {
        return true;
    }
#if LIBCURL_VERSION_NUM >= 0x080600
    if (code == CURLE_TOO_LARGE) {
        return true;
    }
#endif
    return code == CURLE_RECV_ERROR && std::strncmp(errorBuffer, kTotal, sizeof kTotal - 1) == 0;
}

} // namespace

// The worker's state for one transfer, seen by libcurl's callbacks.
struct TransferContext {
    HttpClient* client = nullptr;
    HttpResponse* response = nullptr;
    HttpClient::Outcome outcome;
    size_t maxBody = 0;
    std::string abortReason;  // set when a callback stopped the transfer
    bool inHeaders = true;    // until the blank line that ends a final response's header lines
    bool interim = false;     // the response being read has a 1xx status

    static size_t onBody(char* ptr, size_t size, size_t nmemb, void* userdata)
    {
        auto* self = static_cast<TransferContext*>(userdata);
        size_t n = size * nmemb;
        std::vector<char>& body = self->outcome.body;
        // The announced length is tested too, so an oversized body is refused at its first chunk.
        // body.size() never passes maxBody, so the subtraction cannot wrap: with a limit of 100
        // and 90 bytes held, 11 more are refused. Returning 0 for a chunk that is not empty makes
        // libcurl stop the transfer.
        if (static_cast<size_t>(self->outcome.contentLength) > self->maxBody || n > self->maxBody - body.size()) {
            self->abortReason = "response body larger than " + std::to_string(self->maxBody) + " bytes";
            return 0;
        }
        body.insert(body.end(), ptr, ptr + n);
        HttpClient::Delivery progress;
        progress.response = self->response;
        progress.value = static_cast<int>(body.size());
        progress.contentLength = self->outcome.contentLength;
        self->client->queueDelivery(std::move(progress));
        return n;
    }

    static size_t onHeader(char* ptr, size_t size, size_t nitems, void* userdata)
    {
        auto* self = static_cast<TransferContext*>(userdata);
        size_t n = size * nitems;
        std::vector<char>& header = self->outcome.header;
        // The header lines of every response in the transfer, redirects included, are kept in one
        // buffer and share this limit.
        if (n > HttpClient::kMaxHeaderBytes - header.size()) {
            self->abortReason = kHeadersTooLarge;
            return 0;
        }
        header.insert(header.end(), ptr, ptr + n);
        if (startsWithNoCase(ptr, n, "http/")) {
            // A new response begins (after a redirect or an interim response):
            // what an earlier one announced is not this one's length.
            self->outcome.contentLength = 0;
            self->inHeaders = true;
            self->interim = n >= 10 && ptr[9] == '1';
        } else if ((n == 2 && ptr[0] == '\r' && ptr[1] == '\n') || (n == 1 && ptr[0] == '\n')) {
            // An interim (1xx) response's header lines are followed by another response's.
            self->inHeaders = self->interim;
        } else if (self->outcome.contentLength <= 0) {
            // 0 stands for a length that is absent, unreadable or zero. The first positive value
            // is kept until another status line resets it.
            long long length = parseContentLength(ptr, n);
            self->outcome.contentLength = length > 0 ? static_cast<int>(length) : 0;
        }
        return n;
    }

    // libcurl calls this while a transfer runs, because perform turns NOPROGRESS off. A nonzero
    // result aborts the transfer, so shutdown's join need not wait for a long download to finish.
    static int onProgress(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        auto* self = static_cast<TransferContext*>(userdata);
        if (self->client->_quit.load()) {
            self->abortReason = "transfer stopped: the HTTP client shut down";
            return 1;
        }
        return 0;
    }
};

HttpClient* HttpClient::getInstance()
{
    if (s_instance == nullptr) {
        s_instance = new HttpClient();
    }
    return s_instance;
}

void HttpClient::destroyInstance()
{
    HttpClient* client = s_instance;
    // Callbacks run inside shutdown, and one of them may call this again; _closing makes that call
    // return at once.
    if (client == nullptr || client->_closing) {
        return;
    }
    client->_closing = true;
    client->shutdown();
    // Cleared after shutdown, so that getInstance called from those last callbacks finds the
    // closing client and does not create a second one.
    s_instance = nullptr;
    delete client;
}

HttpClient::HttpClient() : _serial(s_nextSerial++) {}

HttpClient::~HttpClient()
{
    if (!_closing) {
        _closing = true;
        shutdown();
    }
    if (s_instance == this) {
        s_instance = nullptr;
    }
}

void HttpClient::setMaxBodySize(size_t bytes)
{
    // Progress values and the content length are passed as int, so a body may not grow beyond
    // INT_MAX.
    _maxBodySize = std::min<size_t>(bytes, INT_MAX);
}

bool HttpClient::lazyInitThread()
{
    // No worker is started while closing, as shutdown may already have joined the last one.
    if (_worker.joinable() || _closing) {
        return true;
    }
    _quit = false;
    _worker = std::thread([this] { networkThread(); });
    return true;
}

void HttpClient::send(HttpRequest* request)
{
    lazyInitThread();
    if (request == nullptr) {
        return;
    }
    // _closing is set before shutdown empties the queues, so a callback that sends again from
    // there cannot add to them.
    if (_closing) {
        cpp_log("error", "HttpClient: %s\n", "request dropped: the HTTP client is shutting down");
        request->release();
        return;
    }
    Job job;
    // The response is created and the request's fields are read here, on the caller's thread;
    // perform then works from job.transfer and does not touch the request.
    job.response = new HttpResponse(request);
    job.transfer.type = request->getRequestType();
    job.transfer.url = request->getUrl();
    job.transfer.data = request->getRequestDataVector();
    job.transfer.headers = request->getHeaders();
    {
        std::lock_guard<std::mutex> lock(_requestMutex);
        _requests.push_back(std::move(job));
    }
    _sleepCondition.notify_one();
}

void HttpClient::setScheduler(Scheduler* scheduler)
{
    // Retained before the old one is released, so setting the same scheduler again cannot drop its
    // last reference.
    if (scheduler != nullptr) {
        scheduler->retain();
    }
    Scheduler* old = nullptr;
    {
        std::lock_guard<std::mutex> lock(_responseMutex);
        old = _scheduler;
        _scheduler = scheduler;
        if (_scheduler != nullptr) {
            unsigned serial = _serial;
            // Deliveries queued while there was no scheduler have no posted call yet. Each gets
            // one now, since a posted call takes a single delivery.
            for (; _unposted > 0; --_unposted) {
                _scheduler->performFunctionInKiteThread([serial] { dispatchResponseCallbacks(serial); });
            }
        }
    }
    if (old != nullptr) {
        old->release();
    }
}

void HttpClient::networkThread()
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(_requestMutex);
            _sleepCondition.wait(lock, [this] { return _quit.load() || !_requests.empty(); });
            // Quitting comes before waiting jobs; those are left in _requests for shutdown to
            // fail.
            if (_quit.load()) {
                break;
            }
            job = std::move(_requests.front());
            _requests.pop_front();
        }
        Delivery final;
        final.response = job.response;
        Outcome result = perform(job.transfer, job.response);
        // Negative values mark the last delivery of a request, -1 for success and -2 for failure.
        // Progress deliveries carry the body size so far.
        final.value = result.succeed ? -1 : -2;
        final.contentLength = result.contentLength;
        if (!result.succeed) {
            cpp_log("error", "HttpClient: %s\n", result.error.c_str());
        }
        final.outcome = std::make_unique<Outcome>(std::move(result));
        queueDelivery(std::move(final));
    }
}

HttpClient::Outcome HttpClient::perform(const Transfer& transfer, HttpResponse* response)
{
    TransferContext context;
    context.client = this;
    context.response = response;
    // Read once, so a change of the limit during a transfer applies from the next one.
    context.maxBody = _maxBodySize.load();
    Outcome& outcome = context.outcome;

    switch (transfer.type) {
    case HttpRequest::Type::GET:
    case HttpRequest::Type::POST:
    case HttpRequest::Type::PUT:
    case HttpRequest::Type::DELETE:
        break;
    default:
        failOutcome(outcome, "unknown request type");
        // outcome is a reference to a member of context, so without std::move the return would
        // copy the body and headers.
        return std::move(outcome);
    }
    if (!isHttpUrl(transfer.url)) {
        failOutcome(outcome, "only http and https URLs are fetched");
        return std::move(outcome);
    }

    std::string loadError;
    const CurlLibrary* api = loadCurlLibrary(loadError);
    if (api == nullptr) {
        failOutcome(outcome, loadError);
        return std::move(outcome);
    }
    CURL* curl = api->easyInit();
    if (curl == nullptr) {
        failOutcome(outcome, "could not start a transfer");
        return std::move(outcome);
    }
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    curl_slist* headers = nullptr;
    bool headersOk = true;
    for (const std::string& line : transfer.headers) {
        // On failure slistAppend returns null and leaves the list as it was, so the old pointer is
        // kept for slistFreeAll.
        curl_slist* more = api->slistAppend(headers, line.c_str());
        if (more == nullptr) {
            headersOk = false;
            break;
        }
        headers = more;
    }

    bool ok = headersOk;
    // After the first failure the remaining options are skipped and ok stays false. easySetopt is
    // variadic, so each value must already have the exact type its option expects, hence the L
    // suffixes and the curl_off_t size.
    auto set = [&ok, api, curl](CURLoption option, auto value) {
        if (ok && api->easySetopt(curl, option, value) != CURLE_OK) {
            ok = false;
        }
    };
    set(CURLOPT_ERRORBUFFER, errorBuffer);
    set(CURLOPT_TIMEOUT, static_cast<long>(_timeoutForRead.load()));
    set(CURLOPT_CONNECTTIMEOUT, static_cast<long>(_timeoutForConnect.load()));
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_LOW_SPEED_LIMIT, 1024L);
    set(CURLOPT_LOW_SPEED_TIME, 30L);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_MAXREDIRS, kMaxRedirects);
    if (headers != nullptr) {
        set(CURLOPT_HTTPHEADER, headers);
    }
    set(CURLOPT_URL, transfer.url.c_str());
    set(CURLOPT_WRITEFUNCTION, &TransferContext::onBody);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&context));
    set(CURLOPT_HEADERFUNCTION, &TransferContext::onHeader);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&context));
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &TransferContext::onProgress);
    set(CURLOPT_XFERINFODATA, static_cast<void*>(&context));
    // libcurl does not copy POSTFIELDS, so transfer.data must stay unchanged until the transfer
    // ends. An empty body is passed as "" because a null pointer would make libcurl ask a read
    // callback for the data. The explicit size lets the body contain zero bytes.
    const char* body = transfer.data.empty() ? "" : transfer.data.data();
    auto bodySize = static_cast<curl_off_t>(transfer.data.size());
    switch (transfer.type) {
    case HttpRequest::Type::GET:
        set(CURLOPT_FOLLOWLOCATION, 1L);
        break;
    case HttpRequest::Type::POST:
        set(CURLOPT_POST, 1L);
        set(CURLOPT_POSTFIELDS, body);
        set(CURLOPT_POSTFIELDSIZE_LARGE, bodySize);
        break;
    case HttpRequest::Type::PUT:
        set(CURLOPT_CUSTOMREQUEST, "PUT");
        set(CURLOPT_POSTFIELDS, body);
        set(CURLOPT_POSTFIELDSIZE_LARGE, bodySize);
        break;
    // This is DELETE, as the first switch has turned away unknown types. It follows redirects as
    // GET does; POST and PUT do not, so a 302 answer to them ends as a failure with that status.
    default:
        set(CURLOPT_CUSTOMREQUEST, "DELETE");
        set(CURLOPT_FOLLOWLOCATION, 1L);
        break;
    }

    if (!ok) {
        failOutcome(outcome, "could not set up the transfer");
    } else {
        CURLcode code = api->easyPerform(curl);
        // CURLE_OK means that the exchange completed, whatever the server answered. A 404 arrives
        // here too, and the status range decides success.
        if (code == CURLE_OK) {
            long status = -1;
            if (api->easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) {
                status = -1;
            }
            outcome.responseCode = status;
            outcome.succeed = status >= 200 && status <= 299;
            if (!outcome.succeed) {
                outcome.error = "HTTP status " + std::to_string(status);
            }
        } else if (!context.abortReason.empty()) {
            // Comes first because libcurl reports a stop by a callback only in general terms,
            // while abortReason holds the actual cause.
            failOutcome(outcome, context.abortReason);
        } else if (context.inHeaders && libraryHeaderLimit(code, errorBuffer)) {
            failOutcome(outcome, kHeadersTooLarge);
        } else {
            failOutcome(outcome, errorBuffer[0] != '\0' ? std::string(errorBuffer) : api->easyStrerror(code));
        }
    }
    // The handle refers to the header list and to errorBuffer, so it is cleaned up while both
    // still exist.
    api->easyCleanup(curl);
    api->slistFreeAll(headers);
    return std::move(outcome);
}

void HttpClient::queueDelivery(Delivery delivery)
{
    std::lock_guard<std::mutex> lock(_responseMutex);
    _responses.push_back(std::move(delivery));
    // Queued and posted under one lock, so setScheduler cannot slip in between and leave a
    // delivery without its call or with two.
    if (_scheduler != nullptr) {
        unsigned serial = _serial;
        _scheduler->performFunctionInKiteThread([serial] { dispatchResponseCallbacks(serial); });
    } else {
        ++_unposted;
    }
}

void HttpClient::dispatchResponseCallbacks(unsigned serial)
{
    HttpClient* client = s_instance;
    // A posted call can outlive the client it was meant for. The serial tells a later client from
    // the earlier one, even if it was allocated at the same address.
    if (client == nullptr || client->_serial != serial) {
        return;
    }
    client->dispatchOne();
}

bool HttpClient::dispatchOne()
{
    Delivery delivery;
    {
        // The lock is released before deliver runs, so a callback may call setScheduler and the
        // worker can go on queueing. An empty queue is normal for a posted call whose delivery has
        // already been taken.
        std::lock_guard<std::mutex> lock(_responseMutex);
        if (_responses.empty()) {
            return false;
        }
        delivery = std::move(_responses.front());
        _responses.pop_front();
    }
    deliver(delivery);
    return true;
}

void HttpClient::deliver(Delivery& delivery)
{
    HttpResponse* response = delivery.response;
    HttpRequest* request = response->getHttpRequest();
    response->setContentLength(delivery.contentLength);
    if (delivery.outcome != nullptr) {
        Outcome& outcome = *delivery.outcome;
        response->setSucceed(outcome.succeed);
        response->setResponseCode(outcome.responseCode);
        response->setResponseData(std::move(outcome.body));
        response->setResponseHeader(std::move(outcome.header));
        response->setErrorBuffer(outcome.error);
    }
    // Nothing of the client is touched after the callback: it may destroy the client.
    if (request != nullptr) {
        if (request->getCallback()) {
            // Called through a copy, so a callback that replaces the request's callback does not
            // destroy the function being run.
            HttpRequestCallback callback = request->getCallback();
            callback(this, response, delivery.value);
        } else if (request->getTarget() != nullptr && request->getSelector() != nullptr) {
            (request->getTarget()->*request->getSelector())(this, response);
        }
    }
    // All deliveries of a request share one response, so both objects are released with the last
    // one and not after progress. The worker queues that one after its progress, and the queue
    // keeps the order.
    if (delivery.value < 0) {
        response->release();
        if (request != nullptr) {
            request->release();
        }
    }
}

void HttpClient::shutdown()
{
    {
        std::lock_guard<std::mutex> lock(_requestMutex);
        // Set under the mutex: otherwise the worker could test its condition, miss the change and
        // then sleep through the notification.
        _quit = true;
    }
    _sleepCondition.notify_all();
    if (_worker.joinable()) {
        _worker.join();
    }
    // The worker is gone: what it produced is delivered now, in order, and
    // every request it never reached fails.
    while (dispatchOne()) {
    }
    // These jobs have no earlier deliveries. Each gets a single failed one, passed straight to
    // deliver, with the lock released first because the callback may use the client.
    for (;;) {
        Job job;
        {
            std::lock_guard<std::mutex> lock(_requestMutex);
            if (_requests.empty()) {
                break;
            }
            job = std::move(_requests.front());
            _requests.pop_front();
        }
        Delivery final;
        final.response = job.response;
        final.value = -2;
        final.outcome = std::make_unique<Outcome>();
        final.outcome->error = "request canceled: the HTTP client shut down";
        cpp_log("error", "HttpClient: %s\n", final.outcome->error.c_str());
        deliver(final);
    }
    // Releases the scheduler last; with the worker joined, nothing can queue a delivery for it any
    // more.
    setScheduler(nullptr);
}

} // namespace kite::network

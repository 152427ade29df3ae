// kite::network::HttpClient on its own: ownership of requests and targets,
// request kinds, the response as the final delivery sees it, deliveries that
// wait for a scheduler, and shutdown.

#include "support/TestHttpServer.h"

#include "kite/foundation/Log.h"
#include "kite/foundation/Scheduler.h"
#include "kite/http/HttpClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using kite::network::HttpClient;
using kite::network::HttpRequest;
using kite::network::HttpResponse;
using kite_test::TestHttpServer;

namespace {

// Runs the HTTP client against a local test server and checks what reaches the callbacks.
// makeRequest gives a request a callback that copies each delivery into a vector of Seen, and
// frameUntil steps the scheduler, which runs the deliveries, until ended finds a negative value. A
// positive value is progress, the bytes received so far; -1 ends a request that succeeded and -2
// one that failed. The fixture holds the server and the scheduler, but each test hands the
// scheduler to the client itself, and until it does no delivery arrives.
struct Seen {
    int value;
    bool succeed;
    long code;
    int contentLength;
    std::string body;
    std::string header;
    std::string error;
};

// Target for the selector form of setResponseCallback. It is a kite::Ref so that the request can
// hold a reference, which the test follows through the reference count.
class Listener : public kite::Ref {
public:
    void onResponse(HttpClient*, HttpResponse* response) { seen.push_back(response->getResponseCode()); }
    std::vector<long> seen;
};

} // namespace

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.ok());
        scheduler = new kite::Scheduler();
        // Empties the captured log, so that a test counting entries sees its own and none from
        // before.
        cpp_log_take();
    }

    void TearDown() override
    {
        // The client goes before the scheduler it was given. The shutdown test arrives here with
        // its client already destroyed, so this call has to accept that there is none.
        HttpClient::destroyInstance();
        scheduler->release();
    }

    // The caller passes the result to send() and does not release it, since the request ends with
    // its final delivery. `into` is captured by reference, so the vector must outlive the request,
    // including the deliveries that destroyInstance() makes.
    HttpRequest* makeRequest(HttpRequest::Type type, const std::string& url, std::vector<Seen>& into)
    {
        auto* request = new HttpRequest();
        request->setRequestType(type);
        request->setUrl(url);
        request->setResponseCallback([&into](HttpClient*, HttpResponse* response, int value) {
            const auto& body = response->getResponseDataVector();
            const auto* header = response->getResponseHeader();
            // Body, header and error are copied into strings, so the checks can run after the
            // delivery without touching the response again. The iterator pairs keep the full
            // length even if the bytes hold a zero.
            into.push_back({value, response->isSucceed(), response->getResponseCode(), response->getContentLength(),
                            std::string(body.begin(), body.end()), std::string(header->begin(), header->end()),
                            response->getErrorBuffer()});
        });
        return request;
    }

    // done() is asked after each update, so at least one frame runs even if the condition already
    // holds. A result that never comes gives false after 20000 rounds of 1 ms, at least 20 s,
    // instead of hanging the program.
    bool frameUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < 20000; ++i) {
            scheduler->update(1.0f / 60.0f);
            if (done()) {
                return true;
            }
            // Transfers advance in real time and not in scheduler time, so the loop has to wait as
            // well as step frames.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    static bool ended(const std::vector<Seen>& seen) { return !seen.empty() && seen.back().value < 0; }

    TestHttpServer server;
    kite::Scheduler* scheduler = nullptr;
};

TEST_F(HttpClientTest, UnknownTypeFailsWithoutATransfer)
{
    HttpClient* client = HttpClient::getInstance();
    client->setScheduler(scheduler);
    std::vector<Seen> seen;
    // The URL is a valid one, which leaves the type as the sole reason to fail; the request count
    // at the end shows that the server was never contacted.
    client->send(makeRequest(HttpRequest::Type::UNKNOWN, server.url("/"), seen));
    ASSERT_TRUE(frameUntil([&] { return ended(seen); }));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].value, -2);
    EXPECT_FALSE(seen[0].succeed);
    // -1 is the code of a response that never received a status.
    EXPECT_EQ(seen[0].code, -1);
    EXPECT_EQ(seen[0].error, "unknown request type");
    auto logs = cpp_log_take();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0], CppLogEntry("error", "HttpClient: unknown request type\n"));
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(HttpClientTest, EachMethodSendsItsBodyAndHeaders)
{
    TestHttpServer::Reply reply;
    reply.body = {std::string(5000, 'x')};
    reply.headers = {"X-Reply: yes"};
    server.setReply("/r", reply);
    HttpClient* client = HttpClient::getInstance();
    client->setScheduler(scheduler);

    struct Case {
        HttpRequest::Type type;
        const char* method;
        const char* body;
    };
    const std::vector<Case> cases = {
        {HttpRequest::Type::GET, "GET", ""},
        {HttpRequest::Type::POST, "POST", "posted"},
        {HttpRequest::Type::PUT, "PUT", "put"},
        {HttpRequest::Type::DELETE, "DELETE", ""},
    };
    for (const Case& c : cases) {
        // A fresh vector for each case, so that seen.back() and the progress count belong to this
        // request alone.
        std::vector<Seen> seen;
        HttpRequest* request = makeRequest(c.type, server.url("/r"), seen);
        // GET and DELETE pass an empty string and length 0, and the server must then report an
        // empty body.
        request->setRequestData(c.body, std::char_traits<char>::length(c.body));
        request->setHeaders({"X-Token: abc"});
        client->send(request);
        ASSERT_TRUE(frameUntil([&] { return ended(seen); })) << c.method;
        const Seen& last = seen.back();
        EXPECT_EQ(last.value, -1) << c.method;
        EXPECT_TRUE(last.succeed);
        EXPECT_EQ(last.code, 200);
        EXPECT_EQ(last.contentLength, 5000);
        EXPECT_EQ(last.body, std::string(5000, 'x'));
        // rfind with position 0 can match only at the very start, so this checks a prefix.
        EXPECT_EQ(last.header.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << last.header;
        EXPECT_NE(last.header.find("X-Reply: yes\r\n"), std::string::npos);
        // All entries before the last are progress deliveries, and they already know the full
        // length. Writing i + 1 < size() avoids subtracting from an unsigned size.
        for (size_t i = 0; i + 1 < seen.size(); ++i) {
            EXPECT_GT(seen[i].value, 0);
            EXPECT_EQ(seen[i].contentLength, 5000);
        }
        // The last progress delivery has counted the whole body, 5000 of 5000 bytes, before the
        // final one follows.
        EXPECT_EQ(seen[seen.size() - 2].value, 5000);
        auto requests = server.requests();
        const auto& got = requests.back();
        EXPECT_EQ(got.method, c.method);
        EXPECT_EQ(got.body, c.body);
        // The line breaks on both sides make this match a whole header line and not part of
        // another.
        EXPECT_NE(got.head.find("\r\nX-Token: abc\r\n"), std::string::npos) << got.head;
    }
}

TEST_F(HttpClientTest, TargetAndSelectorHearEveryDeliveryAndAreReleasedWithTheRequest)
{
    TestHttpServer::Reply reply;
    reply.body = {"ab", "cd"};
    // A gated reply holds its second piece until server.release(). The pieces therefore cannot
    // merge into one progress delivery, and the count is exact: "ab", "cd" and the final one make
    // 3.
    reply.gated = true;
    server.setReply("/t", reply);
    HttpClient* client = HttpClient::getInstance();
    client->setScheduler(scheduler);
    auto* listener = new Listener();
    auto* request = new HttpRequest();
    request->setRequestType(HttpRequest::Type::GET);
    request->setUrl(server.url("/t"));
    // The selector receives no value argument, so the response code is what tells progress from
    // the end here.
    request->setResponseCallback(listener, static_cast<kite::network::SEL_HttpResponse>(&Listener::onResponse));
    // One reference comes from new, the other is held by the request.
    EXPECT_EQ(listener->getReferenceCount(), 2u);
    client->send(request);
    ASSERT_TRUE(frameUntil([&] { return listener->seen.size() == 1; }));
    server.release();
    ASSERT_TRUE(frameUntil([&] { return listener->seen.size() == 3; }));
    // Progress deliveries see no status yet; the final one does.
    EXPECT_EQ(listener->seen, (std::vector<long>{-1, -1, 200}));
    // The request died with its last delivery and let the target go.
    EXPECT_EQ(listener->getReferenceCount(), 1u);
    listener->release();
}

TEST_F(HttpClientTest, DeliveriesWaitForASchedulerAndNothingIsLost)
{
    TestHttpServer::Reply reply;
    reply.body = {"abc"};
    server.setReply("/w", reply);
    HttpClient* client = HttpClient::getInstance();
    // A null request is ignored: the server counts exactly one request below.
    client->send(nullptr);
    std::vector<Seen> seen;
    client->send(makeRequest(HttpRequest::Type::GET, server.url("/w"), seen));
    // Waits without stepping a scheduler, which shows that the transfer runs while its deliveries
    // have nowhere to go.
    for (int i = 0; i < 20000 && server.requestCount() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(server.requestCount(), 1u);
    // The client does not know this scheduler yet, so stepping it must deliver nothing.
    scheduler->update(1.0f / 60.0f);
    EXPECT_TRUE(seen.empty());
    client->setScheduler(scheduler);
    ASSERT_TRUE(frameUntil([&] { return ended(seen); }));
    EXPECT_EQ(seen.back().value, -1);
    EXPECT_EQ(seen.back().body, "abc");
}

TEST_F(HttpClientTest, ShutdownDeliversWhatWasProducedAndLaterPostsDoNothing)
{
    TestHttpServer::Reply reply;
    reply.body = {"abc"};
    server.setReply("/s", reply);
    HttpClient* client = HttpClient::getInstance();
    client->setScheduler(scheduler);
    std::vector<Seen> seen;
    for (int i = 0; i < 3; ++i) {
        client->send(makeRequest(HttpRequest::Type::GET, server.url("/s"), seen));
    }
    // No frame has been stepped since the sends, so whatever seen holds after this call was
    // delivered by the time destroyInstance() returned.
    HttpClient::destroyInstance();
    // Every request ended once, in order, whether it ran, was cut short or never started.
    int finals = 0;
    for (const Seen& s : seen) {
        finals += s.value < 0 ? 1 : 0;
    }
    EXPECT_EQ(finals, 3);
    // A progress delivery must not follow the last final one.
    EXPECT_LT(seen.back().value, 0);
    size_t before = seen.size();
    // Dispatches the old client posted reach neither it nor a new one.
    HttpClient* next = HttpClient::getInstance();
    EXPECT_NE(next, nullptr);
    scheduler->update(1.0f / 60.0f);
    EXPECT_EQ(seen.size(), before);
    // A request sent while a callback runs during shutdown is dropped with a log line.
    std::vector<Seen> late;
    auto* first = makeRequest(HttpRequest::Type::UNKNOWN, server.url("/s"), seen);
    // Replaces the callback from makeRequest. `late` stays empty because a dropped request gets no
    // delivery at all, not even a failed one.
    first->setResponseCallback([&](HttpClient* c, HttpResponse*, int value) {
        if (value < 0) {
            c->send(makeRequest(HttpRequest::Type::GET, server.url("/s"), late));
        }
    });
    next->send(first);
    cpp_log_take();
    // Again no frame runs between send and this call, so the final delivery, and the send nested
    // in it, happen during the shutdown.
    HttpClient::destroyInstance();
    EXPECT_TRUE(late.empty());
    bool dropped = false;
    // The failure of the unknown type can be logged too, so the line is searched for and not
    // expected to be alone.
    for (const auto& entry : cpp_log_take()) {
        dropped |= entry.second == "HttpClient: request dropped: the HTTP client is shutting down\n";
    }
    EXPECT_TRUE(dropped);
}

// The response's header lines are capped: a server cannot make the client
// hold an endless header, whatever the size of one line. libcurl's own
// limits (a line; the lines of a transfer) are below the client's cap, and
// each is reported as what it is.
TEST_F(HttpClientTest, HeadersOverTheLimitFailTheRequestAsSuch)
{
    HttpClient* client = HttpClient::getInstance();
    client->setScheduler(scheduler);
    // Each line has 10 + 1000 = 1010 characters, so 250 of them come to about 250 KB, which must
    // pass, and 500 to about 500 KB, which must not.
    const std::vector<std::string> kilobytes(250, "X-Filler: " + std::string(1000, 'f'));
    std::vector<std::string> tooMany = kilobytes;
    tooMany.insert(tooMany.end(), kilobytes.begin(), kilobytes.end());
    struct Case {
        const char* what;
        std::vector<std::string> headers;
        bool fits;
    };
    const Case cases[] = {
        {"one line of 10 MB", {"X-Huge: " + std::string(10u * 1024u * 1024u, 'h')}, false},
        {"500 lines of 1 KB", tooMany, false},
        {"250 lines of 1 KB", kilobytes, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestHttpServer::Reply reply;
        reply.headers = c.headers;
        reply.body = {"body"};
        server.setReply("/h", reply);
        std::vector<Seen> seen;
        cpp_log_take();
        client->send(makeRequest(HttpRequest::Type::GET, server.url("/h"), seen));
        ASSERT_TRUE(frameUntil([&] { return ended(seen); }));
        if (c.fits) {
            EXPECT_EQ(seen.back().value, -1) << seen.back().error;
            EXPECT_EQ(seen.back().body, "body");
            continue;
        }
        EXPECT_EQ(seen.back().value, -2);
        EXPECT_FALSE(seen.back().succeed);
        EXPECT_EQ(seen.back().error, "response headers larger than the limit");
        auto logs = cpp_log_take();
        // Searches the entries, as other lines may have been logged beside this one.
        EXPECT_NE(std::find(logs.begin(), logs.end(),
                            CppLogEntry("error", "HttpClient: response headers larger than the limit\n")),
                  logs.end());
    }
}

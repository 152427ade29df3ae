// The scripts' http module against a real HTTP server on 127.0.0.1: requests
// start with http.__row_request and every report is observed in Lua through
// http.__row_call, delivered on the main thread by the scheduler.

#include "native_modules_fixture.h"

#include "support/TestHttpServer.h"

#include "kite/foundation/Scheduler.h"
#include "kite/http/HttpClient.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using kite::network::HttpClient;
using kite_test::TestHttpServer;
using Reply = TestHttpServer::Reply;
using Framing = TestHttpServer::Framing;

namespace {

// Each report as "state code/total[=body]"; a tag's reports joined by ' '.
const char* kScript = R"lua(
reports = {}
http.__row_call = function(tag, data, code, total, state)
  local line = tostring(state) .. " " .. code .. "/" .. total
  local body = seq.stream_to_string(data)
  if body ~= "" then line = line .. "=" .. body end
  reports[tag] = reports[tag] or {}
  table.insert(reports[tag], line)
  order = (order or "") .. tag .. ";"
end
function request(url, tag, method, data)
  http.__row_request(url, tag, method or "GET", seq.string_to_stream(data or ""))
end
function summary(tag)
  return table.concat(reports[tag] or {}, " ")
end
function finished(tag)
  local r = reports[tag]
  if not r then return false end
  local last = r[#r]
  return last:find("^finished") ~= nil or last:find("^failed") ~= nil
end
-- The progress reports collapsed: the last one and whether codes only grew.
function progress(tag)
  local last, grew = nil, true
  for _, line in ipairs(reports[tag] or {}) do
    local code = line:match("^progress (%-?%d+)/")
    if code then
      code = tonumber(code)
      if last and code <= last then grew = false end
      last = code
    end
  end
  return tostring(last) .. (grew and "" or " (out of order)")
end
)lua";

} // namespace

// The client does its transfers away from the test's thread, but the handler touches the Lua
// state, so reports wait for the scheduler. Nothing arrives until a test steps frames, which lets
// it look at a half-finished transfer without a race.
class HttpModuleTest : public NativeModulesTest {
protected:
    void SetUp() override
    {
        NativeModulesTest::SetUp();
        scheduler = new kite::Scheduler();
        // The client needs its scheduler before the first request, because that is how a report
        // gets back to the thread that owns the Lua state.
        HttpClient::getInstance()->setScheduler(scheduler);
        run(kScript);
        ASSERT_TRUE(server.ok());
    }

    void TearDown() override
    {
        // The client goes first. Destroying it calls the Lua handler for requests still
        // outstanding, so the scheduler and the Lua state must both still exist. After the
        // shutdown test this is the second call in a row.
        HttpClient::destroyInstance();
        scheduler->release();
        NativeModulesTest::TearDown();
    }

    // Runs frames until the Lua condition holds; false when it never did within
    // a bounded number of frames.
    bool frameUntil(const std::string& condition)
    {
        // With at least 1 ms of sleep per round the bound is 20 seconds or more, so a lost report
        // fails the test instead of hanging it.
        for (int i = 0; i < 20000; ++i) {
            // Stepping the scheduler comes before the check, since a report that has arrived from
            // the network is invisible to Lua until this call delivers it.
            scheduler->update(1.0f / 60.0f);
            if (eval(condition) == "true") {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Both arguments are pasted into single-quoted Lua strings, so neither may hold a quote or a
    // backslash. The tag must be new within the test: reports pile up per tag and finished() looks
    // at the last one, so a reused tag would count as done at once and return the old reports too.
    std::string fetch(const std::string& url, const std::string& tag)
    {
        run("request('" + url + "', '" + tag + "')");
        // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot be used
        // in a function that returns a string.
        EXPECT_TRUE(frameUntil("finished('" + tag + "')")) << tag;
        return eval("summary('" + tag + "')");
    }

    // The body is a list of pieces the server sends one after another. With Chunked framing, or
    // with a gated reply, the split decides which progress reports can be seen.
    static Reply reply(std::vector<std::string> body, Framing framing = Framing::Length, int status = 200)
    {
        Reply r;
        r.body = std::move(body);
        r.framing = framing;
        r.status = status;
        return r;
    }

    kite::Scheduler* scheduler = nullptr;
    TestHttpServer server;
};

// A progress code is the number of bytes received so far minus one. The five bytes of "hello"
// therefore end at code 4, while the finished report carries the full count as both code and
// total.
TEST_F(HttpModuleTest, GetReportsProgressThenTheWholeBody)
{
    struct Case {
        const char* name;
        Reply reply;
        const char* last;     // the final report
        // An empty body gives no progress report at all, and the Lua helper then returns the text
        // "nil".
        const char* progress; // the last progress code
    };
    Reply lowerCase = reply({"0123456789"});
    lowerCase.lengthName = "content-length";
    const std::vector<Case> cases = {
        {"length", reply({"hello"}), "finished 5/5=hello", "4"},
        {"no-length", reply({"0123456789"}, Framing::Close), "finished 10/10=0123456789", "9"},
        {"chunked", reply({"abc", "defg"}, Framing::Chunked), "finished 7/7=abcdefg", "6"},
        {"lower-case-length", lowerCase, "finished 10/10=0123456789", "9"},
        {"empty", reply({}), "finished 0/0", "nil"},
    };
    // The case name serves as both the path and the tag, which keeps replies and reports of the
    // cases apart.
    for (const Case& c : cases) {
        server.setReply(std::string("/") + c.name, c.reply);
        std::string all = fetch(server.url(std::string("/") + c.name), c.name);
        // How many progress reports come before the end depends on how the bytes are split on the
        // way, so the comparison starts at the last "finished". If there is none, the whole text
        // is compared and the mismatch shows it.
        EXPECT_EQ(all.substr(all.rfind("finished") == std::string::npos ? 0 : all.rfind("finished")), c.last)
            << c.name << ": " << all;
        // The helper appends " (out of order)" when a code fails to grow, so this one comparison
        // checks the last code and the order together.
        EXPECT_EQ(eval(std::string("progress('") + c.name + "')"), c.progress) << c.name << ": " << all;
    }
    auto requests = server.requests();
    // One request per case, in case order, because fetch waits for each transfer to end before the
    // next begins.
    ASSERT_EQ(requests.size(), cases.size());
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/length");
}

TEST_F(HttpModuleTest, ProgressOfASlowBodyArrivesBeforeTheRest)
{
    Reply length = reply({"a", "bcdefghij"});
    // A gated reply sends its first piece and then holds the rest until release(). That makes the
    // state after one byte stable enough to compare exactly.
    length.gated = true;
    length.lengthName = "CONTENT-LENGTH";
    server.setReply("/slow", length);
    run("request('" + server.url("/slow") + "', 'slow')");
    // One byte arrived: code 0, and the announced length (any case) is known.
    ASSERT_TRUE(frameUntil("summary('slow') ~= ''"));
    EXPECT_EQ(eval("summary('slow')"), "progress 0/10");
    server.release();
    ASSERT_TRUE(frameUntil("finished('slow')"));
    // The nine held bytes arrive together and give one report: 10 bytes received, so code 9.
    EXPECT_EQ(eval("summary('slow')"), "progress 0/10 progress 9/10 finished 10/10=abcdefghij");

    Reply chunked = reply({"xy", "z"}, Framing::Chunked);
    chunked.gated = true;
    server.setReply("/slow-chunked", chunked);
    run("request('" + server.url("/slow-chunked") + "', 'chunked')");
    ASSERT_TRUE(frameUntil("summary('chunked') ~= ''"));
    // Chunked framing announces no length, so the total stays 0 during progress: two bytes give
    // 1/0, three give 2/0. The real size appears as the total only in the finished report, 3/3.
    EXPECT_EQ(eval("summary('chunked')"), "progress 1/0");
    server.release();
    ASSERT_TRUE(frameUntil("finished('chunked')"));
    EXPECT_EQ(eval("summary('chunked')"), "progress 1/0 progress 2/0 finished 3/3=xyz");
}

TEST_F(HttpModuleTest, PostSendsTheStreamAsItsBodyOnlyForTheExactMethod)
{
    server.setReply("/post", reply({"ok"}));
    // The doubled backslash leaves \0 for Lua to turn into a zero byte. Each request is awaited
    // before the next so that the indexes used below are fixed.
    run("request('" + server.url("/post") + "', 'post', 'POST', 'a=1&b=\\0two')");
    ASSERT_TRUE(frameUntil("finished('post')"));
    run("request('" + server.url("/post") + "', 'empty', 'POST', '')");
    ASSERT_TRUE(frameUntil("finished('empty')"));
    run("request('" + server.url("/post") + "', 'lower', 'post', 'ignored')");
    ASSERT_TRUE(frameUntil("finished('lower')"));
    EXPECT_EQ(eval("summary('post')"), "progress 1/2 finished 2/2=ok");

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "POST");
    // The length is given explicitly because a plain C string would end at the zero byte: 6 bytes
    // before it, the zero itself and 3 after make 10.
    EXPECT_EQ(requests[0].body, std::string("a=1&b=\0two", 10));
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].body, "");
    // An empty POST must still announce its length, or a server could not tell that no body
    // follows.
    EXPECT_NE(requests[1].head.find("Content-Length: 0\r\n"), std::string::npos) << requests[1].head;
    // The method is compared with its case, so "post" goes out as a GET and its data is dropped.
    EXPECT_EQ(requests[2].method, "GET");
    EXPECT_EQ(requests[2].body, "");
}

TEST_F(HttpModuleTest, RedirectsAreFollowedAndTheirLengthDoesNotStick)
{
    // The redirect announces 7 bytes and the final reply announces none. A length kept from the
    // first response would show as 11/7 instead of 11/0, and a body kept from it would make 19
    // bytes instead of 12.
    Reply redirect = reply({"go away"}, Framing::Length, 302);
    redirect.headers = {"Location: /final"};
    server.setReply("/moved", redirect);
    server.setReply("/final", reply({"0123456789AB"}, Framing::Close));
    EXPECT_EQ(fetch(server.url("/moved"), "moved"), "progress 11/0 finished 12/12=0123456789AB");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].target, "/final");
}

TEST_F(HttpModuleTest, FailuresAreReportedAsFailedAndTold)
{
    // This object stays alive for the whole test so that the port keeps refusing connections while
    // the cases run.
    kite_test::RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    TestHttpServer tls(true);
    ASSERT_TRUE(tls.ok());
    tls.setReply("/secret", reply({"must not arrive"}));
    Reply toFile = reply({}, Framing::Length, 302);
    toFile.headers = {"Location: file:///etc/passwd"};
    server.setReply("/to-file", toFile);

    struct Case {
        const char* tag;
        std::string url;
        const char* reports;
        const char* logged;
    };
    // In the first case the nine-byte error page arrives and is reported as progress, 8/9, before
    // the status turns the request into a failure. The failed report then carries 0/0 and no body.
    const std::vector<Case> cases = {
        {"missing", server.url("/missing"), "progress 8/9 failed 0/0", "HTTP status 404"},
        {"refused", "http://127.0.0.1:" + std::to_string(refusing.port()) + "/", "failed 0/0", "connect"},
        {"self-signed", tls.url("/secret"), "failed 0/0", "SSL certificate problem"},
        {"ftp", "ftp://127.0.0.1:" + std::to_string(server.port()) + "/", "failed 0/0",
         "only http and https URLs are fetched"},
        {"file", "file:///etc/passwd", "failed 0/0", "only http and https URLs are fetched"},
        {"redirect-to-file", server.url("/to-file"), "failed 0/0", "\"file\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fetch(c.url, c.tag), c.reports) << c.tag;
        std::string log = logs();
        EXPECT_NE(log.find(std::string("error|HttpClient: ")), std::string::npos) << c.tag << ": " << log;
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.tag << ": " << log;
    }
    // The HTTPS server was reached and its certificate refused during the handshake.
    for (int i = 0; i < 5000 && tls.handshakeFailures() == 0; ++i) {
        // The server may count the failed handshake a little after the client has reported its own
        // error, so the counter is polled for about five seconds at most.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(tls.handshakeFailures(), 1u);
    // The handshake ended before any request was sent, so the path of the HTTPS URL was not
    // disclosed to the server.
    EXPECT_EQ(tls.requestCount(), 0u);
    // Only the 404 and the redirect reached the plain server.
    EXPECT_EQ(server.requestCount(), 2u);

    // The state argument tells a failure from an empty success; scripts that
    // take four arguments see the same reports as before.
    server.setReply("/empty", reply({}));
    // Code and total are 0/0 here just as for a failure, so the state is what separates the two.
    EXPECT_EQ(fetch(server.url("/empty"), "empty"), "finished 0/0");
    EXPECT_EQ(fetch(server.url("/nothing-here"), "not-found"), "progress 8/9 failed 0/0");
}

TEST_F(HttpModuleTest, BodiesOverTheCapFail)
{
    HttpClient::getInstance()->setMaxBodySize(8);
    server.setReply("/announced", reply({"0123456789"}));
    server.setReply("/unannounced", reply({"0123", "456789"}, Framing::Chunked));
    server.setReply("/fits", reply({"01234567"}));
    // The announced 10 bytes already exceed the cap of 8, so the transfer fails before any
    // progress is reported.
    EXPECT_EQ(fetch(server.url("/announced"), "announced"), "failed 0/0");
    EXPECT_NE(logs().find("error|HttpClient: response body larger than 8 bytes\n"), std::string::npos);
    // Without an announced length the cap can only be checked as data arrives: the first four
    // bytes pass and give 3/0, and the next six would make 10.
    EXPECT_EQ(fetch(server.url("/unannounced"), "unannounced"), "progress 3/0 failed 0/0");
    EXPECT_NE(logs().find("error|HttpClient: response body larger than 8 bytes\n"), std::string::npos);
    std::string fits = fetch(server.url("/fits"), "fits");
    // A body of exactly 8 bytes is accepted, so the cap is inclusive. The progress part is cut off
    // because its reports can vary.
    EXPECT_EQ(fits.substr(fits.find("finished")), "finished 8/8=01234567");
}

TEST_F(HttpModuleTest, RequestsAreServedInOrderAndAMissingOrFailingHandlerLosesOnlyItsReport)
{
    server.setReply("/a", reply({"A"}));
    server.setReply("/b", reply({"B"}));
    // Both requests are issued before a frame runs, so the second has to wait in the queue behind
    // the first.
    run("request('" + server.url("/a") + "', 'a') request('" + server.url("/b") + "', 'b')");
    ASSERT_TRUE(frameUntil("finished('b')"));
    // A one-byte body gives two reports, one progress and one finished. All of the first request's
    // reports come before any of the second's.
    EXPECT_EQ(eval("order"), "a;a;b;b;");

    // The handler counts before it raises, so reaching 2 proves that the error in the progress
    // report did not stop the finished report from being delivered.
    run("saved = http.__row_call; http.__row_call = function() calls = (calls or 0) + 1; error('boom') end");
    run("request('" + server.url("/a") + "', 'lost')");
    ASSERT_TRUE(frameUntil("calls == 2"));
    // Without a handler each report looks it up once and goes nowhere.
    run("http.__row_call = nil setmetatable(http, {__index = function(_, k) "
        "if k == '__row_call' then lookups = (lookups or 0) + 1 end end})");
    run("request('" + server.url("/a") + "', 'nobody')");
    ASSERT_TRUE(frameUntil("lookups == 2"));
    run("setmetatable(http, nil)");
    run("http.__row_call = saved");
    // A normal request after both broken handlers shows that the client kept working and that the
    // failures cost nothing beyond their own reports.
    EXPECT_EQ(fetch(server.url("/b"), "after"), "progress 0/1 finished 1/1=B");
    EXPECT_EQ(eval("summary('lost') .. summary('nobody')"), "");
    EXPECT_EQ(eval("calls"), "2");
}

TEST_F(HttpModuleTest, ShutdownReportsTheRequestUnderWayAndTheQueuedOnesAsFailed)
{
    Reply slow = reply({"first", "never sent"});
    slow.gated = true;
    server.setReply("/slow", slow);
    server.setReply("/queued", reply({"queued"}));
    // The second request stays queued while the gated first one is under way, which gives the
    // shutdown one request of each kind.
    run("request('" + server.url("/slow") + "', 'slow') request('" + server.url("/queued") + "', 'queued')");
    ASSERT_TRUE(frameUntil("summary('slow') ~= ''"));
    // No frame runs between this call and the checks below, so the failures must be delivered by
    // the shutdown itself.
    HttpClient::destroyInstance();
    // Five bytes of "first" give code 4, and the total is both pieces together: 5 + 10 = 15.
    EXPECT_EQ(eval("summary('slow')"), "progress 4/15 failed 0/0");
    EXPECT_EQ(eval("summary('queued')"), "failed 0/0");
    std::string log = logs();
    EXPECT_NE(log.find("error|HttpClient: transfer stopped: the HTTP client shut down\n"), std::string::npos) << log;
    EXPECT_NE(log.find("error|HttpClient: request canceled: the HTTP client shut down\n"), std::string::npos) << log;
    // Dispatches already posted by the old client find nothing to deliver.
    scheduler->update(1.0f / 60.0f);
    EXPECT_EQ(eval("order"), "slow;slow;queued;");
    // The queued request was canceled without contacting the server.
    EXPECT_EQ(server.requestCount(), 1u);
}

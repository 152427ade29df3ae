// libcurl opened on the first transfer: nothing of it is mapped before, a
// library that cannot be used fails the request through the usual failed
// final delivery and logged error, and the next request tries again. One test
// in its own program, since the library stays loaded once it is.

#include "support/TestHttpServer.h"

#include "kite/foundation/LibraryNames.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/Scheduler.h"
#include "kite/http/CurlLibrary.h"
#include "kite/http/HttpClient.h"

#include <gtest/gtest.h>

#include <link.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

using kite::network::HttpClient;
using kite::network::HttpRequest;
using kite::network::HttpResponse;
using kite_test::TestHttpServer;

namespace {

bool curlIsMapped()
{
    bool found = false;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "libcurl") != nullptr) {
                *static_cast<bool*>(data) = true;
            }
            return 0;
        },
        &found);
    return found;
}

struct Final {
    int value = 0;
    std::string body;
    std::string error;
};

// Sends a GET and steps frames until its final delivery.
bool fetch(kite::Scheduler* scheduler, const std::string& url, Final& final)
{
    bool ended = false;
    auto* request = new HttpRequest();
    request->setRequestType(HttpRequest::Type::GET);
    request->setUrl(url);
    request->setResponseCallback([&](HttpClient*, HttpResponse* response, int value) {
        if (value < 0) {
            const auto& body = response->getResponseDataVector();
            final = {value, std::string(body.begin(), body.end()), response->getErrorBuffer()};
            ended = true;
        }
    });
    HttpClient::getInstance()->send(request);
    for (int i = 0; i < 20000 && !ended; ++i) {
        scheduler->update(1.0f / 60.0f);
        if (!ended) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return ended;
}

} // namespace

TEST(HttpLibrary, LoadedOnTheFirstTransferAndAFailedLoadFailsOnlyThatRequest)
{
    TestHttpServer server;
    ASSERT_TRUE(server.ok());
    TestHttpServer::Reply reply;
    reply.body = {"hello"};
    server.setReply("/l", reply);
    auto* scheduler = new kite::Scheduler();
    HttpClient::getInstance()->setScheduler(scheduler);
    cpp_log_take();
    EXPECT_FALSE(curlIsMapped());

    struct Case {
        const char* library;
        std::string error;  // what the request's error starts with
    };
    const Case cases[] = {
        {"libkite-no-such-library.so.1", "could not load libkite-no-such-library.so.1: "},
        // A real library without libcurl's functions: nothing is resolved from it.
        {kite::libraries::kZlib, std::string("could not load ") + kite::libraries::kZlib + ": it has no curl_global_init"},
    };
    for (const Case& c : cases) {
        kite::network::setCurlLibraryName(c.library);
        Final final;
        ASSERT_TRUE(fetch(scheduler, server.url("/l"), final)) << c.library;
        EXPECT_EQ(final.value, -2) << c.library;
        EXPECT_EQ(final.error.rfind(c.error, 0), 0u) << final.error;
        auto logs = cpp_log_take();
        ASSERT_EQ(logs.size(), 1u) << c.library;
        EXPECT_EQ(logs[0], CppLogEntry("error", "HttpClient: " + final.error + "\n"));
        EXPECT_EQ(server.requestCount(), 0u);
        EXPECT_FALSE(curlIsMapped());
    }

    kite::network::setCurlLibraryName(kite::libraries::kCurl);
    for (int i = 0; i < 2; ++i) {
        Final final;
        ASSERT_TRUE(fetch(scheduler, server.url("/l"), final));
        EXPECT_EQ(final.value, -1) << final.error;
        EXPECT_EQ(final.body, "hello");
        EXPECT_TRUE(curlIsMapped());
    }
    EXPECT_EQ(server.requestCount(), 2u);
    // Once loaded, the name no longer matters.
    kite::network::setCurlLibraryName("libkite-no-such-library.so.1");
    Final final;
    ASSERT_TRUE(fetch(scheduler, server.url("/l"), final));
    EXPECT_EQ(final.value, -1) << final.error;
    EXPECT_TRUE(cpp_log_take().empty());

    HttpClient::destroyInstance();
    scheduler->release();
}

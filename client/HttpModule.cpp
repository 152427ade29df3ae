// The scripts' http module: requests go to the engine's HTTP client, and its
// deliveries come back as calls of http.__row_call.

#include "client/LuaCall.h"
#include "client/NativeModules.h"
#include "client/Stream.h"

#include "kite/http/HttpClient.h"
#include "kite/scripting/host/LuaStack.h"

namespace {

using kite::network::HttpClient;
using kite::network::HttpRequest;
using kite::network::HttpResponse;

void http_report(HttpClient* /*client*/, HttpResponse* response, int value)
{
    HttpRequest* request = response->getHttpRequest();
    std::string tag = request != nullptr ? request->getTag() : std::string();
    wd::CStream data;
    long long code = 0;
    long long total = 0;
    const char* state = "failed";
    if (value == -1) {
        const std::vector<char>& body = response->getResponseDataVector();
        if (!body.empty()) {
            data = wd::CStream(body.data(), body.size());
        }
        total = response->getContentLength();
        if (total == 0) {
            total = static_cast<long long>(body.size());
        }
        code = total;
        state = "finished";
    } else if (value >= 0) {
        code = static_cast<long long>(value) - 1;
        total = response->getContentLength();
        state = "progress";
    }
    // The resolution, the pushes and the call in one call scope: an error raised
    // by a script's finalizer while the report is prepared is logged there.
    kite::LuaStack* stack = luaseq::script_stack();
    if (stack == nullptr) {
        return;
    }
    lua_State* L = stack->getLuaState();
    stack->callScope([&] {
        luaseq::TCall call(L, "http.__row_call");
        call(tag, data, code, total, state);
        return 0;
    });
}

} // namespace

void http_row_request(const std::string& url, const std::string& tag, const std::string& method,
                      const wd::CStream& data)
{
    auto* request = new HttpRequest();
    request->setUrl(url);
    request->setTag(tag);
    if (method == "POST") {
        request->setRequestType(HttpRequest::Type::POST);
        if (data.length() > 0) {
            request->setRequestData(reinterpret_cast<const char*>(data.at(0)), data.length());
        }
    } else {
        request->setRequestType(HttpRequest::Type::GET);
    }
    request->setResponseCallback(&http_report);
    HttpClient::getInstance()->send(request);
}

#pragma once
// One HTTP request for kite::network::HttpClient.
//
// Whoever sends a request fills it in first and hands it over together with
// its own reference: the client keeps it until its last delivery and then
// releases it in the sender's place. The request must not be changed once it
// has been sent.

#include "kite/foundation/Ref.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace kite::network {

class HttpClient;
class HttpResponse;

// A member function of the target's class, called with every delivery.
using SEL_HttpResponse = void (Ref::*)(HttpClient* client, HttpResponse* response);
// Called with every delivery: value is the number of body bytes received so far
// for a progress delivery, -1 for the final delivery of a request that
// succeeded and -2 for the final delivery of one that failed.
using HttpRequestCallback = std::function<void(HttpClient* client, HttpResponse* response, int value)>;

class HttpRequest : public Ref {
public:
    enum class Type { GET = 0, POST = 1, PUT = 2, DELETE = 3, UNKNOWN = 4 };

    HttpRequest() = default;
    ~HttpRequest() override;

    void setRequestType(Type type) { _requestType = type; }
    Type getRequestType() const { return _requestType; }

    void setUrl(const std::string& url) { _url = url; }
    const std::string& getUrl() const { return _url; }

    // The body of a POST or PUT.
    void setRequestData(const char* buffer, size_t len);
    const char* getRequestData() const { return _requestData.data(); }
    size_t getRequestDataSize() const { return _requestData.size(); }
    const std::vector<char>& getRequestDataVector() const { return _requestData; }

    void setTag(const std::string& tag) { _tag = tag; }
    const std::string& getTag() const { return _tag; }

    // The target is retained until the request dies. The function object, when
    // set, is the one called.
    void setResponseCallback(Ref* target, SEL_HttpResponse selector);
    void setResponseCallback(const HttpRequestCallback& callback) { _callback = callback; }
    Ref* getTarget() const { return _target; }
    SEL_HttpResponse getSelector() const { return _selector; }
    const HttpRequestCallback& getCallback() const { return _callback; }

    void setUserData(void* userData) { _userData = userData; }
    void* getUserData() const { return _userData; }

    // Whole header lines: "Name: value".
    void setHeaders(const std::vector<std::string>& headers) { _headers = headers; }
    const std::vector<std::string>& getHeaders() const { return _headers; }

private:
    Type _requestType = Type::UNKNOWN;
    std::string _url;
    std::vector<char> _requestData;
    std::string _tag;
    Ref* _target = nullptr;
    SEL_HttpResponse _selector = nullptr;
    HttpRequestCallback _callback;
    void* _userData = nullptr;
    std::vector<std::string> _headers;
};

} // namespace kite::network

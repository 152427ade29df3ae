#pragma once
// The response to one kite::network::HttpRequest, as the callbacks see it on the
// main thread. During progress deliveries only the content length is known; the
// body, the header bytes, the status and the outcome are filled in for the
// final delivery.

#include "kite/foundation/Ref.h"

#include <string>
#include <vector>

namespace kite::network {

class HttpRequest;

class HttpResponse : public Ref {
public:
    // Retains request (null is allowed).
    explicit HttpResponse(HttpRequest* request);
    ~HttpResponse() override;

    HttpRequest* getHttpRequest() const { return _request; }

    // From the final response's first Content-Length header; 0 when it sent none.
    int getContentLength() const { return _contentLength; }
    void setContentLength(int length) { _contentLength = length; }

    bool isSucceed() const { return _succeed; }
    void setSucceed(bool succeed) { _succeed = succeed; }

    std::vector<char>* getResponseData() { return &_responseData; }
    const std::vector<char>& getResponseDataVector() const { return _responseData; }
    void setResponseData(std::vector<char> data) { _responseData = std::move(data); }

    // Every header line as received (those of redirects included).
    std::vector<char>* getResponseHeader() { return &_responseHeader; }
    void setResponseHeader(std::vector<char> header) { _responseHeader = std::move(header); }

    // The HTTP status; -1 while none is known or when the transfer itself failed.
    long getResponseCode() const { return _responseCode; }
    void setResponseCode(long code) { _responseCode = code; }

    const std::string& getErrorBuffer() const { return _errorBuffer; }
    void setErrorBuffer(const std::string& text) { _errorBuffer = text; }

private:
    int _contentLength = 0;
    HttpRequest* _request = nullptr;
    bool _succeed = false;
    std::vector<char> _responseData;
    std::vector<char> _responseHeader;
    long _responseCode = -1;
    std::string _errorBuffer;
};

} // namespace kite::network

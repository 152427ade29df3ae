/*
 * Ties object lifetimes together by reference counting: a response keeps its request alive, and a
 * request keeps its callback target alive, each holder giving its reference back in its
 * destructor.
 */
#include "kite/http/HttpRequest.h"
#include "kite/http/HttpResponse.h"

namespace kite::network {

HttpRequest::~HttpRequest()
{
    if (_target != nullptr) {
        _target->release();
    }
}

void HttpRequest::setRequestData(const char* buffer, size_t len)
{
    if (buffer == nullptr || len == 0) {
        _requestData.clear();
        return;
    }
    _requestData.assign(buffer, buffer + len);
}

void HttpRequest::setResponseCallback(Ref* target, SEL_HttpResponse selector)
{
    // Retaining first matters when the new target is the old one: releasing first could destroy
    // it.
    if (target != nullptr) {
        target->retain();
    }
    if (_target != nullptr) {
        _target->release();
    }
    _target = target;
    _selector = selector;
}

HttpResponse::HttpResponse(HttpRequest* request) : _request(request)
{
    if (_request != nullptr) {
        _request->retain();
    }
}

HttpResponse::~HttpResponse()
{
    if (_request != nullptr) {
        _request->release();
    }
}

} // namespace kite::network

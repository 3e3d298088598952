/*
 * Turns each web request into a REST request, hands it to the REST client and returns what the
 * callback stored.
 */
#include "kestrane/services/webrequests/RestWebRequests.hpp"

namespace kestrane {

namespace {

RestRequest toRestRequest(const WebRequest& request) {
    RestRequest rest(request.url, request.body, request.headers, {});
    rest.authorization = request.authorization;
    rest.username = request.username;
    rest.password = request.password;
    return rest;
}

// The callback refers to the caller's local reply, so the client must run it before its get or
// post returns.
RestCallback storeIn(WebReply& reply) {
    return [&reply](const RestResponse& response) { reply = {response.isSuccess, response.statusCode, response.body}; };
}

}  // namespace

WebReply RestWebRequests::get(const WebRequest& request) {
    WebReply reply;
    restClient_.get(toRestRequest(request), storeIn(reply), storeIn(reply), false);
    return reply;
}

WebReply RestWebRequests::post(const WebRequest& request) {
    WebReply reply;
    restClient_.post(toRestRequest(request), storeIn(reply), storeIn(reply), false);
    return reply;
}

}  // namespace kestrane

/*
 * Sets up the local server through which external controllers and the account pages reach the
 * program. The constructor builds the server from the settings and connects it to the bus, to the
 * list of allowed clients and to the requester's environment; listen() then opens a port. A
 * failure to get a port or a login service is logged, and the program goes on without it.
 */
#include "kestrane/desktop/ControlApiSetup.hpp"

#include "kestrane/desktop/AccountSetup.hpp"

#include "kestrane/desktop/utils/DataFolders.hpp"
#include "kestrane/services/accounts/AccountServiceSetup.hpp"
#include "kestrane/services/appsession/AppSession.hpp"
#include "kestrane/services/errors/BaseException.hpp"
#include "kestrane/services/rest/RestResponseBuilder.hpp"
#include "kestrane/services/settings/Settings.hpp"
#include "kestrane/services/websocket/ControlApiWiring.hpp"
#include "kestrane/services/websocket/LoginService.hpp"

#include <spdlog/spdlog.h>

#include <charconv>
#include <stdexcept>

namespace kestrane {

namespace {

ws::WebSocketServerOptions serverOptions(const Settings& settings) {
    ws::WebSocketServerOptions options;
    options.accountPageOrigins = accountPageOriginsFor(settings);
    const std::string port = settings.text("ControlApi/port");
    // With no port configured options.ports keeps its default.
    if (port.empty())
        return options;
    std::uint16_t value = 0;
    // The whole text must be one number that fits 16 bits. "8080x" stops before the "x" and fails
    // the end test, "70000" is reported as out of range, and "0" is turned away by the last test.
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (error == std::errc() && end == port.data() + port.size() && value != 0)
        options.ports = {value};
    else
        spdlog::error("ControlApi/port must be a TCP port from 1 to 65535, not '{}': the usual ports are tried",
                      port);
    return options;
}

ws::control_api::RequesterEnvironment requesterEnvironment() {
    ws::control_api::RequesterEnvironment environment;
    environment.cacheDirectory = Utils::cacheDir();
    // A function and not a value, so the user id is looked up when it is asked for and follows a
    // later sign-in.
    environment.userId = [] { return AppSession::instance().userId(); };
    return environment;
}

}  // namespace

AccountAllowedClientList::AccountAllowedClientList(IRestClient& restClient, std::string accountBaseUrl)
    : restClient_(restClient), accountBaseUrl_(std::move(accountBaseUrl)) {}

// The callbacks write into the local reply by reference, so this relies on get() having run one of
// them by the time it returns. If neither runs, the caller gets the reply as it was first made.
ws::control_api::AllowedClientsReply AccountAllowedClientList::fetchAllowedClients() {
    ws::control_api::AllowedClientsReply reply;
    // Makes the callback for one outcome: success keeps the response body as it came, failure
    // keeps a JSON description of the response's status instead.
    const auto keep = [&reply](bool succeeded) {
        return [&reply, succeeded](const RestResponse& response) {
            reply.succeeded = succeeded;
            reply.body = succeeded ? response.body : rest::restResponseStatusToJson(response);
        };
    };
    restClient_.get(RestRequest(accountBaseUrl_ + ws::control_api::kAllowedClientListPath), keep(true), keep(false),
                    false);
    return reply;
}

ControlApiSetup::ControlApiSetup(IBusService& bus, IRestClient& restClient, const Settings& settings)
    : allowedClients_(restClient, accountServiceSettingsFor(settings).baseUrl),
      server_(&bus, nullptr, serverOptions(settings)) {
    // The wiring is given server_ and allowedClients_, so both have to exist first. The login
    // service is looked for only after this call.
    ws::connectControlApiSetting(bus, server_, allowedClients_, requesterEnvironment());
    if (loginService() == nullptr)
        spdlog::error("KestraneApp::InitServices has failed. The LoginService did not start.");
}

// Only the control API's own exception is handled here; any other passes on to the caller.
void ControlApiSetup::listen() {
    try {
        server_.listen();
    } catch (const except::ControlApiException& error) {
        spdlog::error("No port of the list is free: external controllers cannot reach Kestrane. {}", error.what());
    }
}

void ControlApiSetup::disable() { server_.disableControlApiService(); }

// The server reports a missing login service by throwing std::out_of_range. That becomes a null
// pointer here, which callers have to test for.
ws::auth::LoginService* ControlApiSetup::loginService() {
    try {
        return server_.getLoginService();
    } catch (const std::out_of_range&) {
        return nullptr;
    }
}

}  // namespace kestrane

// The account services the bus service owns, and what it does with the flags they bring (main thread).
#include "RoutingGuard.hpp"
#include "kestrane/bus/AuthTokenProvider.hpp"
#include "kestrane/bus/CrashReporter.hpp"
#include "kestrane/services/accounts/AccountsService.hpp"
#include "kestrane/services/appsession/AppSession.hpp"
#include "kestrane/services/featureflags/FeatureFlagsService.hpp"
#include "kestrane/services/kit/BusService.hpp"
#include "kestrane/services/rest/RestClient.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <array>
#include <string_view>

namespace kestrane {

namespace {

// Order matters: followDebugMode uses the position as the number of spdlog's level and reads a
// name back from a level the same way. "warn" sits at index 3, which is spdlog::level::warn.
constexpr std::array<std::string_view, 8> kLevelNames{"trace", "debug", "info",     "warn",
                                                      "err",   "critical", "off", "n_levels"};

// Sets the default logger's level from the flag's text. A name that is not in kLevelNames leaves
// newLevel at the old level, yet the breadcrumb is still added, then naming the same level twice.
void followDebugMode(const nlohmann::json& debugMode) {
    if (!debugMode.is_string()) {
        spdlog::warn("The feature flag \"debugMode\" is no text: the log level stays");
        return;
    }
    const auto& name = debugMode.get_ref<const std::string&>();
    if (name.empty())
        return;
    const auto oldLevel = spdlog::default_logger()->level();
    auto newLevel = oldLevel;
    for (std::size_t index = 0; index < kLevelNames.size(); ++index) {
        if (kLevelNames[index] == name)
            newLevel = static_cast<spdlog::level::level_enum>(index);
    }
    spdlog::default_logger()->set_level(newLevel);
    agents::bus::CrashReporter::addBreadcrumb(fmt::format("Log level changed from {} to {}",
                                                          kLevelNames[static_cast<std::size_t>(oldLevel)],
                                                          kLevelNames[static_cast<std::size_t>(newLevel)]));
}

}  // namespace

// Wires a service both ways: bus messages go in through processMessage, and its requests come out
// towards the bus or the front end. routeBusMessage emits on the reactor thread, so Qt's automatic
// connection queues the call to the thread the client lives in.
void BusService::connectClient(IBusClient& client) {
    connect(this, &IBusService::newInternallyManagedMessageReceived, &client, &IBusClient::processMessage);
    connect(&client, &IBusClient::notifyBus, this,
            &BusService::onServiceNotifyBus);
    connect(&client, &IBusClient::notifyFrontEnd, this, &BusService::onSendToRendeval);
}

// The service keeps working with the token provider and the REST client it is given here, so both
// must exist before this call; the constructor creates them first.
void BusService::createFeatureFlagsService(std::string accountBaseUrl) {
    featureFlagsService_ = std::make_unique<FeatureFlagsService>(*tokenProvider_, *rest_, std::move(accountBaseUrl));
    connectClient(*featureFlagsService_);
    connect(featureFlagsService_.get(), &FeatureFlagsService::featureFlagsReceived, this,
            &BusService::onFeatureFlagsReceived);
    // Signal to signal: the id is passed on as this service's own signal, with no slot in between.
    connect(featureFlagsService_.get(), &FeatureFlagsService::discoveryCollectionIdReceived, this,
            &IBusService::discoveryCollectionIdReceived);
}

// The service is created even without an account service in the settings, then with a default
// AccountsConfig, because onStartLogin uses accountsService_ without a null check.
void BusService::createAccountsService(AccountServices accounts) {
    accounts::AccountsConfig config;
    if (accounts.service)
        config = std::move(accounts.service->config);
    accountsService_ = std::make_unique<AccountsService>(
        *rest_, std::move(config), std::move(accounts.credentials),
        [](const std::string& userId) { AppSession::instance().setUserId(userId); });
    connectClient(*accountsService_);
}

// Hands the login code to the accounts service as a JSON object, so the code "abc" becomes
// {"code": "abc"}.
void BusService::onStartLogin(QString code) {
    const nlohmann::json request{{"code", code.toStdString()}};
    spdlog::debug("🦖 Starting the Login procedure");
    spdlog::debug("{}", indentedJson(request));
    accountsService_->executeDoLogin(request);
}

// Each flag is looked up on its own: one that is absent, or of the wrong type, changes nothing and
// does not keep the others from being applied. An answer that is no object, or an empty one, is
// ignored as a whole.
void BusService::onFeatureFlagsReceived(nlohmann::json response) {
    if (!response.is_object() || response.empty())
        return;
    if (const auto debugMode = response.find("debugMode"); debugMode != response.end())
        followDebugMode(*debugMode);
    if (const auto enabled = response.find("isControlAPIEnabled"); enabled != response.end() && enabled->is_boolean())
        emit setControlAPIServiceEnabled(enabled->get<bool>());
    if (const auto shown = response.find("showKeybindSection"); shown != response.end() && shown->is_boolean()) {
        // isKeyBindsEnabled() returns this value; the previous one, which exchange gives back, is
        // not needed.
        keyBindsEnabled_.exchange(shown->get<bool>());
        spdlog::info("KeyBinds is {}", shown->get<bool>() ? "enabled" : "disabled");
    }
}

}  // namespace kestrane

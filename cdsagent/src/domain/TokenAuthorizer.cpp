#include "kestrane/cdsagent/domain/TokenAuthorizer.hpp"

#include "kestrane/bus/AuthTokenProvider.hpp"

#include <spdlog/spdlog.h>

#include <string>

namespace kestrane::cdsa::domain::auth {

namespace bus = agents::bus;

void TokenAuthorizer::configure(SendCallback send, ReplayCallback replay, std::function<void()> authorized)
{
    auto provider = std::make_shared<agents::auth::AuthTokenProvider>(spdlog::default_logger(),
                                                                       std::to_string(currentSourceId.load()), std::move(send));
    // Requests the service refused are kept as their payloads; they come back as commands.
    provider->setReplayCallback([replay](const nlohmann::json& payload) {
        replay(bus::Message{{bus::toNumber(bus::Channel::Commands), 0, bus::kProtocolVersion}, payload, {}});
    });
    provider->setReplayCallback2(std::move(replay));
    provider->setOnAuthorized(std::move(authorized));
    {
        const std::lock_guard lock(mutex_);
        provider_ = provider;
    }
    spdlog::trace("TokenAuthorizer::configure() DONE");
    provider->requestAccessToken();
}

std::shared_ptr<agents::auth::IAuthTokenProvider> TokenAuthorizer::provider() const
{
    const std::lock_guard lock(mutex_);
    return provider_;
}

std::string TokenAuthorizer::userId() const
{
    const auto current = provider();
    if (!current) {
        spdlog::error("TokenAuthorizer::token() invalid instance");
        return {};
    }
    return current->userId();
}

std::string TokenAuthorizer::token() const
{
    const auto current = provider();
    if (!current) {
        spdlog::error("TokenAuthorizer::token() invalid instance");
        return {};
    }
    return current->authorization();
}

bool TokenAuthorizer::isAuthorization(const bus::Message& message)
{
    const auto current = provider();
    if (!current) return false;
    const bool accepted = current->handleAuthMessage(message);
    spdlog::info(accepted ? "TokenAuthorizer::isAuthorization() AUTH message detected!" : "TokenAuthorizer::isAuthorization() NOT AUTH message!");
    return accepted;
}

void TokenAuthorizer::onUnauthorized(const CDSAMessage& request)
{
    const auto current = provider();
    if (!current) {
        spdlog::error("TokenAuthorizer::onUnauthorized() invalid instance");
        return;
    }
    const auto message = toBusMessage(request);
    // The payload carries the request's parameters; only its type goes to the log.
    spdlog::debug("TokenAuthorizer::onUnauthorized() message: {}", request.envelope.type);
    current->onUnauthorized(message.payload);
}

} // namespace kestrane::cdsa::domain::auth

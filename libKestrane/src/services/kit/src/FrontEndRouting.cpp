// What the bus service does with the front end's messages (main thread).
#include "RoutingGuard.hpp"
#include "kestrane/bus/Channel.hpp"
#include "kestrane/bus/PayloadMembers.hpp"
#include "kestrane/services/kit/BusService.hpp"

#include <spdlog/spdlog.h>

#include <set>
#include <string_view>

namespace kestrane {

namespace bus = agents::bus;

namespace {

// The front end's bus messages that desktop services answer: they never reach the bus.
const std::set<std::string, std::less<>>& locallyHandledTypes() {
    static const std::set<std::string, std::less<>> types{
        "getFeatureFlags", "GetDiscoveryCollectionId", "ShowSpecialOfferModal", "unknown",      "doLogin",
        "doLogout",        "getAccessToken",           "unauthorizedEvent",     "PlayHotSound"};
    return types;
}

}  // namespace

void BusService::onRendevalAppMessage(const nlohmann::json& bridgeData) {
    guardRouting("Rendeval appActionHandler", bridgeData, [&] {
        if (spdlog::should_log(spdlog::level::debug))
            spdlog::debug("🦀 ! App Action received: {}", indentedJson(bridgeData));
        const auto& data = bridgeData.at("data");
        const auto type = data.at("type").get<std::string>();
        emit uiAppMessageReceived(type, bus::memberOrNull(data, "object"));
    });
}

void BusService::onRendevalBusMessage(const nlohmann::json& message) {
    guardRouting("Rendeval busActionHandler", message, [&] {
        if (spdlog::should_log(spdlog::level::debug))
            spdlog::debug("Rendeval Received: {} {}", bus::memberOrNull(message, "type").dump(), indentedJson(message));
        const auto type = bus::memberOrNull(message, "type").get<std::string>();
        if (locallyHandledTypes().contains(type))
            emit newInternallyManagedMessageReceived(type, message);
        else
            sendMessage(message, bus::toNumber(bus::Channel::Commands));
    });
}

}  // namespace kestrane

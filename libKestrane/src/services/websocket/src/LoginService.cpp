#include "kestrane/services/websocket/LoginService.hpp"

#include "kestrane/services/busclient/IBusService.hpp"
#include "kestrane/services/websocket/AppVersion.hpp"
#include "kestrane/services/websocket/ConnectionPolicy.hpp"

#include <spdlog/spdlog.h>

namespace kestrane::ws::auth {

namespace {
constexpr std::uint32_t kCommandsChannel = 4;
}

LoginService::LoginService(IBusService* busService) : busService_(busService) {}

std::string LoginService::onNewConnection(const QUrl& requestUrl, spdlog::level::level_enum logLevel) {
    // Exactly as sent: a trailing "/" is no page of ours.
    const std::string path = requestUrl.path(QUrl::FullyDecoded).toStdString();
    if (path == kLoginPagePath) {
        spdlog::log(logLevel, "LoginService returning to the client: LOGIN");
        return R"({ "server": "login" })";
    }
    if (path == kPurchasePagePath) {
        spdlog::log(logLevel, "LoginService returning to the client: purchase (Rivired)");
        return R"({ "server": "Rivired" })";
    }
    spdlog::warn("LoginServer - OnNewConnection: URL not present in the defined ones.");
    return {};
}

void LoginService::processMessage(const MessageData& messageData) {
    const auto& payload = messageData.payload;
    if (!payload.is_object() || !payload.contains("actionType"))
        return;
    const auto actionType = payload.at("actionType").get<std::string>();
    if (actionType == "loginDeepLink") {
        // A page that hands over no login object has nothing to log in with.
        if (!payload.contains("actionObject"))
            return;
        onDoLogin(payload.at("actionObject"));
        emit activateWindowsRequested();
    } else if (actionType == "purchaseCheckoutResponseOk") {
        onPurchaseCompleted();
    }
}

void LoginService::onDisconnected(std::string_view clientId) {
    spdlog::info("LoginServer - OnDisconnected: Client {} has been disconnected.", clientId);
}

void LoginService::broadcast(const nlohmann::json& message, const std::string& path) {
    emit broadcastResponse(BroadcastData{path, message, false, {}});
}

void LoginService::onDoLogin(const nlohmann::json& actionObject) {
    nlohmann::json command{{"type", "doLogin"}, {"object", actionObject}};
    command["object"]["appVersion"] = kAppVersion;
    busService_->sendMessage(std::move(command), kCommandsChannel);
}

void LoginService::onPurchaseCompleted() {
    const nlohmann::json completed{{"type", "PurchaseCompleted"}, {"object", nlohmann::json::object()}};
    busService_->onSendToRendeval(rendeval::Message{rendeval::MessageKind::AppMessage, completed});
    busService_->sendMessage(completed, kCommandsChannel);
    busService_->sendMessage({{"type", "GetAllResources"}}, kCommandsChannel);
}

}  // namespace kestrane::ws::auth

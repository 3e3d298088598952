#pragma once

#include "kestrane/services/websocket/IWebSocketService.hpp"

namespace kestrane {
class IBusService;
}

namespace kestrane::ws::auth {

// The account pages' channel ("/nlws" for the login page, "/kssd" for the purchase page): greets the page,
// passes a completed login on to the bus and announces a completed purchase. Never replies to the page.
class LoginService final : public IWebSocketService {
    Q_OBJECT
public:
    explicit LoginService(IBusService* busService);

    bool authorizeClient(const MessageData&) override { return true; }
    bool isClientAuthorized(std::string_view) override { return true; }
    std::string onNewConnection(const QUrl& requestUrl, spdlog::level::level_enum logLevel) override;
    void processMessage(const MessageData& messageData) override;
    void onDisconnected(std::string_view clientId) override;
    void enable() override {}
    void disable() override {}
    bool isEnabled() override { return true; }
    void broadcast(const nlohmann::json& message, const std::string& path) override;

    void onDoLogin(const nlohmann::json& actionObject);
    void onPurchaseCompleted();

signals:
    // A login went through: the application brings its windows to the front.
    void activateWindowsRequested();

private:
    IBusService* busService_;
};

}  // namespace kestrane::ws::auth

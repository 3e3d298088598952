#pragma once

#include "kestrane/services/websocket/IWebSocketService.hpp"
#include "kestrane/services/websocket/control_api/ControlApiDataRequester.hpp"
#include "kestrane/services/websocket/control_api/IAllowedClientList.hpp"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace kestrane {
class IBusService;
}

namespace kestrane::ws::control_api {

struct AllowedClient {
    std::string clientKey;
    std::string clientName;
};

// The control API on "/v1": greets every controller as pending, admits one only when its first message
// registers a client key of the allowed list (fetched once, at construction), hands the messages of
// admitted controllers to the request dispatcher and relays its pushes to them alone.
class ControlApiService final : public IWebSocketService {
    Q_OBJECT
public:
    ControlApiService(IAllowedClientList& allowedClientList, IBusService* busService,
                      RequesterEnvironment environment = {});
    ~ControlApiService() override;

    bool authorizeClient(const MessageData& messageData) override;
    bool isClientAuthorized(std::string_view clientId) override;
    std::string onNewConnection(const QUrl& requestUrl, spdlog::level::level_enum logLevel) override;
    void processMessage(const MessageData& messageData) override;
    void onDisconnected(std::string_view clientId) override;
    void enable() override;
    void disable() override;
    bool isEnabled() override;
    void broadcast(const nlohmann::json& message, const std::string& path) override;

    ControlApiDataRequester& dataRequester() { return *dataRequester_; }
    std::size_t allowedClientCount() const { return allowedClients_.size(); }

signals:
    void userSettingsUpdated(nlohmann::json payload);

private:
    void obtainAllowedClients(IAllowedClientList& allowedClientList);
    bool refuse(const MessageData& messageData);

    std::unique_ptr<ControlApiDataRequester> dataRequester_;
    std::vector<std::string> authorizedClients_;
    std::vector<AllowedClient> allowedClients_;
    std::atomic<bool> enabled_{false};
};

}  // namespace kestrane::ws::control_api

#pragma once

#include "kestrane/bus/IAuthTokenProvider.hpp"
#include "kestrane/services/busclient/BusClientHandlers.hpp"
#include "kestrane/services/busclient/IBusClient.hpp"
#include "kestrane/services/rest/CompletionGate.hpp"
#include "kestrane/services/rest/IRestClient.hpp"

#include <string>

namespace kestrane {

// Asks the backend, for the signed-in user, for the remote feature flags ("getFeatureFlags"), the discovery
// collection ("GetDiscoveryCollectionId") and whether a special offer is to be shown ("ShowSpecialOfferModal"),
// one GET per message, and answers the front end with {"object", "type"} or, on failure, {"error", "type"}.
// A 401 tells the token provider (which asks the accounts service for a new token) and is not answered.
// Caches nothing; lives on the thread that created it, where its completions are brought back.
class FeatureFlagsService final : public IBusClient {
    Q_OBJECT
public:
    // `baseUrl` is the account service's "https://host[:port]".
    FeatureFlagsService(agents::auth::IAuthTokenProvider& tokens, IRestClient& restClient, std::string baseUrl,
                        QObject* parent = nullptr);
    ~FeatureFlagsService() override;

    void processMessage(const std::string& messageType, const nlohmann::json& payload) override;

    void executeGetFeatureFlags();
    void executeGetDiscoveryCollectionId();
    void executeGetShowSpecialOfferModal();

    // {"app_version":"0.4.96","os":"Linux"}: the "attributes" of the flags request.
    static const std::string& flagAttributes();

signals:
    void discoveryCollectionIdReceived(nlohmann::json response);
    void featureFlagsReceived(nlohmann::json response);

private:
    struct Operation;
    void send(const Operation& operation, const std::string& suffix, std::map<std::string, std::string> query);
    void onSuccess(const Operation& operation, const RestResponse& response);
    void onError(const Operation& operation, const RestResponse& response);
    void reply(nlohmann::json record);

    agents::auth::IAuthTokenProvider& tokens_;
    IRestClient& restClient_;
    std::string baseUrl_;
    BusClientHandlers handlers_;
    rest::CompletionGate gate_;
};

}  // namespace kestrane

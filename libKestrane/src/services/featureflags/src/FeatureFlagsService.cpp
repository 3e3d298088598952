#include "kestrane/services/featureflags/FeatureFlagsService.hpp"

#include "kestrane/bus/CrashReporter.hpp"
#include "kestrane/services/rest/PathSegment.hpp"
#include "kestrane/services/rest/RestResponseBuilder.hpp"

#include <spdlog/spdlog.h>

namespace kestrane {

namespace {

using nlohmann::json;

constexpr std::string_view kApplicationVersion = "0.4.96";

}  // namespace

// One of the three questions: its message type, the path below "/v1/", and the names of its log lines.
struct FeatureFlagsService::Operation {
    std::string_view type;
    std::string_view path;
    std::string_view name;
};

FeatureFlagsService::FeatureFlagsService(agents::auth::IAuthTokenProvider& tokens, IRestClient& restClient,
                                         std::string baseUrl, QObject* parent)
    : IBusClient(parent),
      tokens_(tokens),
      restClient_(restClient),
      baseUrl_(std::move(baseUrl)),
      handlers_("FeatureFlagsService",
                {{"getFeatureFlags", [this](const json&) { executeGetFeatureFlags(); }},
                 {"GetDiscoveryCollectionId", [this](const json&) { executeGetDiscoveryCollectionId(); }},
                 {"ShowSpecialOfferModal", [this](const json&) { executeGetShowSpecialOfferModal(); }}}),
      gate_(this, "FeatureFlagsService::onResponse") {}

FeatureFlagsService::~FeatureFlagsService() { gate_.close(); }

const std::string& FeatureFlagsService::flagAttributes() {
    static const std::string attributes = json{{"app_version", kApplicationVersion}, {"os", "Linux"}}.dump();
    return attributes;
}

void FeatureFlagsService::processMessage(const std::string& messageType, const json& payload) {
    handlers_.dispatch(messageType, payload);
}

void FeatureFlagsService::executeGetFeatureFlags() {
    static constexpr Operation kOperation{"getFeatureFlags", "solvane/config/", "executeGetFeatureFlags"};
    spdlog::debug("executeGetFeatureFlags:\n");
    const std::string userId = tokens_.userId();
    // Without a user the request still goes out, to "solvane/config/", as the backend expects.
    send(kOperation, userId.empty() ? "" : rest::pathSegment(userId), {{"attributes", flagAttributes()}});
}

void FeatureFlagsService::executeGetDiscoveryCollectionId() {
    static constexpr Operation kOperation{"GetDiscoveryCollectionId", "content/collections/discovery",
                                          "executeGetDiscoveryCollectionId"};
    spdlog::debug("executeGetDiscoveryCollectionId:\n");
    send(kOperation, "", {});
}

void FeatureFlagsService::executeGetShowSpecialOfferModal() {
    static constexpr Operation kOperation{"ShowSpecialOfferModal", "solvane/products/special-offer",
                                          "executeGetShowSpecialOfferModal"};
    spdlog::debug("FeatureFlagsService::executeGetShowSpecialOfferModal:");
    send(kOperation, "", {{"provider", "xsolla"}, {"type", "subscription"}});
}

void FeatureFlagsService::send(const Operation& operation, const std::string& suffix,
                               std::map<std::string, std::string> query) {
    RestRequest request(baseUrl_ + "/v1/" + std::string(operation.path) + suffix, std::move(query));
    request.authorization = tokens_.authorization();
    restClient_.get(request, gate_.wrap([this, &operation](const RestResponse& response) { onSuccess(operation, response); }),
                    gate_.wrap([this, &operation](const RestResponse& response) { onError(operation, response); }),
                    true);
}

void FeatureFlagsService::onSuccess(const Operation& operation, const RestResponse& response) {
    spdlog::debug("{}: onSuccessCallback", operation.name);
    const std::string type(operation.type);
    if (type == "getFeatureFlags") {
        if (!response.body.is_object()) {
            spdlog::debug("onErrorCallback {}: the flags are no JSON object", operation.name);
            reply({{"error", response.body}, {"type", type}});
            return;
        }
        json flags = response.body;
        flags["contentHub"] = {{"enabled", true}};
        emit featureFlagsReceived(flags);
        reply({{"object", flags}, {"type", type}});
    } else if (type == "GetDiscoveryCollectionId") {
        emit discoveryCollectionIdReceived(response.body);
        reply({{"object", response.body}, {"type", type}});
    } else {
        const bool show = response.body.is_object() && response.body.contains("specialOffer");
        reply({{"object", {{"show", show}}}, {"type", type}});
    }
}

void FeatureFlagsService::onError(const Operation& operation, const RestResponse& response) {
    if (response.statusCode == 401) {
        spdlog::debug("{}: 401 error", operation.name);
        tokens_.onUnauthorized();
        return;
    }
    if (response.statusCode == 404 && operation.type == "ShowSpecialOfferModal") {
        spdlog::debug("executeGetShowSpecialOfferModal: 404 - no offers found");
        reply({{"object", {{"show", false}}}, {"type", operation.type}});
        return;
    }
    // The page hears of it as a failed request; this line tells what the service answered.
    spdlog::warn("onErrorCallback {}: {}", operation.name, rest::restResponseToJson(response, 4));
    reply({{"error", response.body}, {"type", operation.type}});
}

void FeatureFlagsService::reply(json record) {
    emit notifyFrontEnd(rendeval::Message(rendeval::MessageKind::BusMessage, std::move(record)));
}

}  // namespace kestrane

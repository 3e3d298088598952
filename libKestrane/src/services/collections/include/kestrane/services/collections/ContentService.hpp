#pragma once

#include "kestrane/bus/IAuthTokenProvider.hpp"
#include "kestrane/services/busclient/BusClientHandlers.hpp"
#include "kestrane/services/busclient/IBusClient.hpp"
#include "kestrane/services/custom/ImportCollaborators.hpp"
#include "kestrane/services/rest/CompletionGate.hpp"
#include "kestrane/services/rest/IRestClient.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// The front end's changes to the user's own collections, each one request to the content service.
class IContentService {
public:
    virtual ~IContentService() = default;
    virtual void createCustomCollection(const nlohmann::json& message) = 0;
    virtual void removeCustomCollection(const nlohmann::json& message) = 0;
    virtual void UpdateCustomCollection(const nlohmann::json& message) = 0;
    virtual void addResourceToCollection(const nlohmann::json& message) = 0;
};

// Creates (POST), removes (DELETE), renames (PATCH) and fills (PUT) the signed-in user's collections under
// "<base>/v1/content/collections/custom/" and answers the front end with the content service's answer as a
// bus message; a 401 is not answered but told to the token provider when a user is signed in. A cover
// becomes a 244 x 153 WebP "tmp_<id>.webp" in the user cache folder that the content agent is asked to
// upload ("AddCustomCollectionImage"). Lives on the thread that created it, where its answers complete.
class ContentService final : public IBusClient, public IContentService {
    Q_OBJECT
public:
    // `baseUrl` is the content service's "https://host[:port]".
    ContentService(agents::auth::IAuthTokenProvider* authTokenProvider, IRestClient* restClient,
                   IBusService* busService, IFileDialogService* fileDialogService,
                   IImageFileConverter* imageFileConverter, std::string baseUrl,
                   std::filesystem::path userCacheFolder, QObject* parent = nullptr);
    ~ContentService() override;

    void processMessage(const std::string& messageType, const nlohmann::json& payload) override;

    void createCustomCollection(const nlohmann::json& message) override;
    void removeCustomCollection(const nlohmann::json& message) override;
    void UpdateCustomCollection(const nlohmann::json& message) override;
    void addResourceToCollection(const nlohmann::json& message) override;

    void addCustomCollectionImage(const nlohmann::json& payload);

private:
    enum class CoverStatus { Canceled = 0, Success = 1, Fail = 2 };
    using Verb = void (IRestClient::*)(const RestRequest&, const RestCallback&, const RestCallback&, bool);

    std::string endpointUrl(std::string_view operation, const std::vector<std::string>& pathValues) const;
    void send(Verb verb, std::string url, std::string body, RestCallback onSuccess, RestCallback onError);
    bool handleUnauthorized(const RestResponse& response, std::string_view handlerName) const;
    void onError(const RestResponse& response, const nlohmann::json& message, std::string_view handlerName);
    void onRemoveCustomCollectionError(const RestResponse& response);
    void sendReply(std::string_view type, const nlohmann::json& body);
    void notifyCollectionImageStatus(CoverStatus status, const std::string& collectionId,
                                     const std::string& errorText);
    void sendCollectionImage(const std::string& collectionId, const std::filesystem::path& cover);

    agents::auth::IAuthTokenProvider* authTokenProvider_;
    IRestClient* restClient_;
    IBusService* busService_;
    IFileDialogService* fileDialogService_;
    IImageFileConverter* imageFileConverter_;
    std::string baseUrl_;
    std::filesystem::path userCacheFolder_;
    BusClientHandlers handlers_;
    rest::CompletionGate gate_;
};

}  // namespace kestrane

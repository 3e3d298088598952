#pragma once

#include "kestrane/cdsagent/app/AgentConfig.hpp"
#include "kestrane/cdsagent/app/TaskExecutor.hpp"
#include "kestrane/cdsagent/common/LocalFileFolders.hpp"
#include "kestrane/cdsagent/domain/ITokenAuthorizer.hpp"
#include "kestrane/cdsagent/domain/connection/CDSConnection.hpp"
#include "kestrane/cdsagent/domain/datasources/IResourceDatasource.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::cdsa::data::datasources {

// The content service's resource endpoints over the shared transport. Every request carries the
// access token (none: CredentialsAreMissingException before anything is sent); a failed transfer or a
// status outside 2xx becomes a resources:: exception by one table. Resource ids that arrive as text
// must be GUIDs, and local files named for an upload must lie inside the agent's folders: anything
// else is refused with resources::FormatException without a request.
class RESTResourceDatasource final : public domain::datasources::IResourceDatasource {
public:
    // std::runtime_error when there is no transport or no executor.
    RESTResourceDatasource(AgentConfig config, domain::connection::CDSConnection* connection,
                           const domain::auth::ITokenAuthorizer* authorizer, TaskExecutor* executor,
                           LocalFileFolders localFiles);

    std::vector<domain::ResourceManifest> getAllResources(domain::ResourceType type) override;
    std::vector<domain::ResourceManifest> getAllResources() override;
    std::vector<domain::ResourceManifest> getResources(const std::vector<domain::Guid>& ids) override;
    domain::ResourceManifest getResource(const domain::Guid& id, domain::ResourceType type) override;

    domain::Guid addCustomSound(const domain::CustomSoundRequest& request) override;
    void uploadCustomSoundFile(const std::string& resourceId, const std::string& fileName) override;
    void removeResource(const domain::Guid& resourceId, const domain::Guid& collectionId) override;
    void removeResource(const domain::Guid& resourceId, domain::ResourceType type) override;
    void updateCustomSound(const domain::CustomSoundUpdate& update) override;
    domain::Guid createCustomVoice(const domain::CustomVoiceRequest& request) override;
    void updateCustomVoice(const domain::CustomVoiceUpdate& update) override;
    void modifyVoiceParameters(const domain::VoiceParametersChange& change) override;
    void saveFavorite(const std::string& resourceId) override;
    void deleteFavorite(const std::string& resourceId) override;
    domain::Guid addCommunitySoundToCollection(const domain::CommunitySoundToCollectionRequest& request) override;
    domain::Guid importCommunitySound(const domain::Guid& soundId) override;
    domain::Guid importCustomVoice(std::string_view snapshotId) override;
    domain::Guid addCustomCollectionImage(const domain::Guid& collectionId,
                                          const std::filesystem::path& image) override;

    // Returns for a 2xx response; throws the exception of the status (or of the failed transfer).
    static void handleErrorResponse(std::string_view tag, std::string_view path,
                                    const domain::connection::CDSResponse& response);
    static std::vector<domain::ResourceManifest> parseGetResourcesResponse(const std::string& body,
                                                                           std::string_view tag);
    static domain::ResourceManifest parseGetResourceResponse(const std::string& body, std::string_view tag);
    // The GUID in the body's "id"; nil for an id text that is no GUID.
    static domain::Guid parseIdResponse(const std::string& body, std::string_view tag);

    // The file of that UTF-8 name in the download folder.
    std::filesystem::path downloadFilePath(const std::string& fileName) const;

private:
    using Send = std::function<domain::connection::CDSResponse(const std::string& path,
                                                               const domain::connection::Headers& headers)>;
    // One content-changing request: the start log with the service host, the path (made after that
    // log, so a refused argument is logged too), the headers, send, the response log, the status check
    // and the stop log. Returns the body of the 2xx answer.
    std::string change(std::string_view tag, const std::function<std::string()>& makePath, const Send& send);
    domain::connection::Headers buildHeaders(std::string_view tag) const;
    std::vector<domain::ResourceManifest> queryResources(std::string_view tag,
                                                         const domain::connection::Parameters& query,
                                                         const domain::connection::Headers& headers) const;
    std::vector<domain::ResourceManifest> listResources(domain::connection::Parameters query);
    // The path of a local file for a request; FormatException when it lies outside the agent's folders.
    std::filesystem::path confinedLocalFile(std::string_view tag, const std::filesystem::path& path,
                                            bool mustBeRegularFile) const;
    std::vector<domain::connection::FormFile> iconPart(std::string_view tag, const std::optional<std::string>& icon,
                                                       const std::optional<std::string>& remoteStem) const;

    AgentConfig config_;
    domain::connection::CDSConnection* connection_;
    const domain::auth::ITokenAuthorizer* authorizer_;
    TaskExecutor* executor_;
    LocalFileFolders localFiles_;
};

}  // namespace kestrane::cdsa::data::datasources

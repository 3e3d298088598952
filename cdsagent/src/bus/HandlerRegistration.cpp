#include "kestrane/cdsagent/bus/HandlerRegistration.hpp"

#include "kestrane/cdsagent/bus/BusDatasource.hpp"
#include "kestrane/cdsagent/handlers/AccessTokenMessageHandlers.hpp"
#include "kestrane/cdsagent/handlers/CollectionImageMessageHandler.hpp"
#include "kestrane/cdsagent/handlers/CommunityMessageHandlers.hpp"
#include "kestrane/cdsagent/handlers/CustomSoundMessageHandlers.hpp"
#include "kestrane/cdsagent/handlers/CustomVoiceMessageHandlers.hpp"
#include "kestrane/cdsagent/handlers/DownloadMessageHandlers.hpp"
#include "kestrane/cdsagent/handlers/GetAssetsFolderPathMessageHandler.hpp"
#include "kestrane/cdsagent/handlers/GetResourceAssetsMessageHandler.hpp"
#include "kestrane/cdsagent/handlers/ResourceQueryMessageHandlers.hpp"
#include "kestrane/cdsagent/handlers/UserContentMessageHandlers.hpp"

namespace kestrane::cdsa::data::datasources {

namespace handlers = domain::messages::handlers;

void registerMessageHandlers(BusDatasource& datasource) {
    // In this order: a peer that has had an answer to GetAssetsFolderPath (the audio agent waits for one before
    // it asks for downloads) finds the download handlers there already.
    datasource.registerHandler(std::make_unique<handlers::DownloadAssetsMessageHandler>());
    datasource.registerHandler(std::make_unique<handlers::GetAllResourcesMessageHandler>());
    datasource.registerHandler(std::make_unique<handlers::DownloadResourcesMessageHandler>());
    datasource.registerHandler(std::make_unique<handlers::GetAssetsFolderPathMessageHandler>());
    datasource.registerHandler(std::make_unique<handlers::GetCollectionsMessageHandler>());
    datasource.registerHandler(std::make_unique<handlers::GetResourceAssetsMessageHandler>());
    datasource.registerHandler(std::make_unique<handlers::GetResourcesMessageHandler>());
    datasource.registerHandler(std::make_unique<handlers::GetAccessTokenMessageHandler>());
    datasource.registerHandler(std::make_unique<handlers::DoLoginMessageHandler>());
    datasource.registerHandler(std::make_unique<handlers::DoLogoutMessageHandler>());
    datasource.registerHandler(std::make_unique<handlers::AddNewUserSoundMessageHandler>());
    datasource.registerHandler(std::make_unique<handlers::UploadCustomSoundMessageHandler>());
    datasource.registerHandler(std::make_unique<handlers::RemoveResourceFromCollectionMessageHandler>());
    datasource.registerHandler(std::make_unique<handlers::UpdateCustomSoundMessageHandler>());
    datasource.registerHandler(std::make_unique<handlers::CreateCustomVoiceMessageHandler>());
    datasource.registerHandler(std::make_unique<handlers::UpdateCustomVoiceMessageHandler>());
    datasource.registerHandler(std::make_unique<handlers::RemoveCustomVoiceMessageHandler>());
    datasource.registerHandler(std::make_unique<handlers::CancelFilesUploadingMessageHandler>());
    datasource.registerHandler(std::make_unique<handlers::SaveFavoriteMessageHandler>());
    datasource.registerHandler(std::make_unique<handlers::DeleteFavoriteMessageHandler>());
    datasource.registerHandler(std::make_unique<handlers::AddCommunitySoundToCollectionMessageHandler>());
    datasource.registerHandler(std::make_unique<handlers::AddCommunitySoundToFavoriteMessageHandler>());
    datasource.registerHandler(std::make_unique<handlers::ImportCustomVoiceMessageHandler>());
    datasource.registerHandler(std::make_unique<handlers::ModifyVoiceParametersMessageHandler>());
    datasource.registerHandler(std::make_unique<handlers::AddCustomCollectionImageMessageHandler>());
    datasource.configureTokenAuthorizer();
    datasource.registerShutdownHandler();
}

}  // namespace kestrane::cdsa::data::datasources

#include "kestrane/cdsagent/handlers/CollectionImageMessageHandler.hpp"

#include "kestrane/cdsagent/app/AgentRegistry.hpp"
#include "kestrane/cdsagent/app/FolderStructure.hpp"
#include "kestrane/cdsagent/common/CrashReports.hpp"
#include "kestrane/cdsagent/domain/MessageHandlerException.hpp"
#include "kestrane/cdsagent/domain/MessageReplies.hpp"
#include "kestrane/cdsagent/domain/ResourceJsonAdapter.hpp"
#include "kestrane/cdsagent/handlers/HandlerFrame.hpp"
#include "kestrane/cdsagent/handlers/HandlerServices.hpp"
#include "kestrane/cdsagent/handlers/RequestChecks.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <optional>
#include <stdexcept>

namespace kestrane::cdsa::domain::messages::handlers {

namespace bus = agents::bus;

namespace {

constexpr std::int32_t kImageNotAdded = 56;

std::filesystem::path coverPathOf(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8TextOf(const std::filesystem::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The cover named by the request, with its links resolved, when it lies inside the upload folder.
std::optional<std::filesystem::path> confineCover(const std::string& cover) {
    return coverFolders(getAgentConfig().downloadPath()).confine(coverPathOf(cover));
}

// A cover elsewhere is refused without asking the file system about it.
void requireUploadableCover(const std::string& cover, const std::optional<std::filesystem::path>& file) {
    if (!file)
        throw std::runtime_error(fmt::format("File is not inside the agent's upload folders [{}]", cover));
    const auto status = std::filesystem::status(*file);
    if (!std::filesystem::exists(status))
        throw std::runtime_error(fmt::format("File NOT found [{}]", cover));
    if (!std::filesystem::is_regular_file(status))
        throw std::runtime_error(fmt::format("File is not a regular file [{}]", cover));
    const auto size = std::filesystem::file_size(*file);
    if (size > AddCustomCollectionImageMessageHandler::kMaxCoverBytes) {
        throw std::runtime_error(fmt::format("File is larger than the limit of {} bytes [{}]",
                                             AddCustomCollectionImageMessageHandler::kMaxCoverBytes, cover));
    }
}

// The request consumes its cover, whatever the outcome once the cover was accepted; only the file the request was
// allowed to use, a regular file within the size limit that still lies inside the upload folder, is deleted.
void removeCover(const std::string& cover, const std::optional<std::filesystem::path>& file) {
    if (!file)
        return;
    try {
        const auto current = confineCover(cover);
        if (current == file && std::filesystem::is_regular_file(*file))
            std::filesystem::remove(*file);
    } catch (const std::exception& error) {
        const auto text = fmt::format("Unable to remove the custom collection image file [{}]", cover);
        spdlog::error("{} exception: {}", text, error.what());
        sendExceptionReport("AddCustomCollectionImageMessageHandler DELETE", text);
    }
}

void replyFailure(const CDSAMessage& request, const char* reason, const std::exception& error,
                  std::string_view reportTag) {
    auto text = fmt::format(fmt::runtime(reason), error.what());
    replyWithLoggedError(request, kImageNotAdded, text);
    sendExceptionReport(reportTag, text);
}

}  // namespace

bus::MessageKey AddCustomCollectionImageMessageHandler::key() const { return commandKey("AddCustomCollectionImage"); }

std::optional<CDSAMessage> AddCustomCollectionImageMessageHandler::handleMessageImpl(CDSAMessage request,
                                                                                     TaskContext& context) {
    return withRequestObject(
        "AddCustomCollectionImageMessageHandler [handleMessageImpl]", request, context,
        [&](const nlohmann::json& object) {
            std::string cover;
            // Set once the cover passed its checks: a refused one is not the request's to delete.
            std::optional<std::filesystem::path> file;
            try {
                // Refused before the cover is looked at: the request has not named one yet.
                const auto collectionId = requireGuidText(object, "collectionId");
                cover = object.at("cover").get<std::string>();
                const auto confined = confineCover(cover);
                requireUploadableCover(cover, confined);
                file = confined;
                const auto collection = resourceRepository().addCustomCollectionImage(collectionId, utf8TextOf(*file));
                replyWithObject(request, {{"manifest", ResourceJsonAdapter::resourceManifestToJson(collection)}});
            } catch (const MessageHandlerException&) {
                throw;
            } catch (const nlohmann::json::exception& error) {
                replyFailure(request, "Failed to parse the JSON request. {}", error,
                             "AddCustomCollectionImageMessageHandler JSON");
            } catch (const std::exception& error) {
                replyFailure(request, "Unable to add custom collection image. {}", error,
                             "AddCustomCollectionImageMessageHandler REQUEST");
            }
            removeCover(cover, file);
        });
}

}  // namespace kestrane::cdsa::domain::messages::handlers

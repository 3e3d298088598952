// The image, edit and deletion requests of the custom sounds service.
#include "kestrane/services/busclient/IBusService.hpp"
#include "kestrane/services/custom/CustomSoundsService.hpp"
#include "kestrane/services/custom/PlainName.hpp"
#include "kestrane/services/custom/ServiceMessages.hpp"
#include "kestrane/services/dialogs/IFileDialogService.hpp"
#include "kestrane/services/media/IImageFileConverter.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <stdexcept>
#include <vector>

namespace kestrane {

namespace {

// The caption and the filter are what the user sees in the dialog; the filter limits what is
// offered, while the converter decides whether the content can be read.
constexpr std::string_view kImageTitle = "Select an image file";
constexpr std::string_view kImageFilter = "Supported image files (*.jpg *.png *.webp *.gif)";

// The id names files of the cache folders: one that could reach outside them is refused.
void requirePlainName(const std::string& what, const std::string& name) {
    // The refusal is an exception, so a caller must be inside its try block, whose handler logs
    // the text and sends it to the front end.
    if (!isPlainName(name))
        throw std::invalid_argument(fmt::format("{} '{}' is not a plain file name", what, name));
}

// Every entry of `folder` at any depth whose name contains `part`; links are not followed.
std::vector<std::filesystem::path> entriesNamedWith(const std::filesystem::path& folder, const std::string& part) {
    // Hits are gathered before the caller deletes anything, so the walk does not run over a folder
    // that is changing. An empty `part` would match every entry, which is why the id is checked
    // first.
    std::vector<std::filesystem::path> found;
    // The last path component alone is compared: "abc" matches "deeper/xabcx.webp", and a folder's
    // name counts like a file's. The iterator throws when `folder` does not exist.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.path().filename().string().find(part) != std::string::npos)
            found.push_back(entry.path());
    return found;
}

}  // namespace

void CustomSoundsService::addCustomSoundImage() {
    const auto chosen = fileDialogService_->selectFile(kImageTitle, kImageFilter);
    if (chosen.empty()) {
        // The empty object, with no "tempImageId" in it, is how the front end learns of a
        // cancelled dialog.
        sendToFrontEnd(*busService_, {{"type", "AddCustomSoundImage"}, {"object", nlohmann::json::object()}});
        return;
    }
    processCustomSoundImage(chosen);
}

// The front end gets the id without its extension and hands it back as `tempImageId` when the edit
// is saved; updateCustomSound adds ".webp" again, so both places must agree on it.
void CustomSoundsService::processCustomSoundImage(std::filesystem::path inputFilePath) {
    const auto id = temporaryName("tmp_");
    const auto output = userCacheFolder_ / (id + ".webp");
    logImageConversion(inputFilePath, output);
    try {
        // Converting comes before the reply, so an id is announced once its conversion has
        // returned without an exception.
        imageFileConverter_->convertToIcon(inputFilePath, output);
        sendToFrontEnd(*busService_, {{"type", "AddCustomSoundImage"}, {"object", {{"tempImageId", id}}}});
    } catch (const std::exception& error) {
        spdlog::error("Error while converting image file: {}", error.what());
        sendToFrontEnd(*busService_, errorReply("AddCustomSoundImage", error.what()));
    }
}

// Ends an image edit either way: a cancel drops the temporary files, a save moves the picture,
// tells the content agent and then drops what is left. A refusal throws before the clean-up, so
// the temporary files stay for another try.
void CustomSoundsService::updateCustomSound(std::string errorCode, std::string id, std::string name,
                                            std::string description, std::string tempImageId) {
    try {
        // Handled ahead of the id checks, because a cancel may come without an id.
        if (errorCode == "cancelledByUser") {
            removeTemporaryFiles();
            sendToFrontEnd(*busService_, {{"type", "CancelUpdateCustomSound"}, {"object", nlohmann::json::object()}});
            return;
        }
        // An empty id would fail the plain-name check too; this test gives it a message of its
        // own.
        if (id.empty())
            throw std::invalid_argument("Custom sound id not set");
        requirePlainName("Custom sound id", id);
        std::filesystem::path icon;
        if (!tempImageId.empty()) {
            requirePlainName("Temporary image id", tempImageId);
            icon = id + ".webp";
            // The move must precede removeTemporaryFiles, which would delete the picture, and the
            // request, which names it. With id "sound-9" and image "tmp_x", "tmp_x.webp" of the
            // user cache folder becomes "sound-9.webp" in the cache folder. A failed move throws,
            // so no request is sent.
            std::filesystem::rename(userCacheFolder_ / (tempImageId + ".webp"), cacheFolder_ / icon);
        }
        requestCustomSoundUpdate(id, name, description, icon);
        removeTemporaryFiles();
    } catch (const std::exception& error) {
        spdlog::error("Error while updating custom sound: {}", error.what());
        sendToFrontEnd(*busService_, errorReply("UpdateCustomSound", error.what()));
    }
}

// `icon` is a bare file name without a folder, or empty when the edit brought no new image.
void CustomSoundsService::requestCustomSoundUpdate(const std::string& id, const std::string& name,
                                                   const std::string& description, const std::filesystem::path& icon) {
    sendToContentAgent(*busService_, {{"type", "UpdateCustomSound"},
                                      {"object",
                                       {{"resourceId", id},
                                        {"name", name},
                                        {"description", description},
                                        {"icon", icon.generic_string()}}}});
}

void CustomSoundsService::removeTemporaryFiles() {
    // The sweep covers the whole user cache folder, not just this service's images. A hit inside a
    // folder already removed is no error, since remove_all returns 0 for a missing path.
    for (const auto& entry : entriesNamedWith(userCacheFolder_, "tmp_"))
        std::filesystem::remove_all(entry);
}

void CustomSoundsService::deleteCustomSound(std::string id) {
    try {
        if (id.empty())
            throw std::invalid_argument("id not set");
        requirePlainName("Custom sound id", id);
        // The picture a save moved into the cache folder is the sound's too: it would be left there for good.
        auto found = entriesNamedWith(userCacheFolder_, id);
        for (auto& entry : entriesNamedWith(cacheFolder_, id))
            found.push_back(std::move(entry));
        // Tested before anything is removed, so a second deletion of the same id is answered with
        // this error rather than a success.
        if (found.empty())
            throw std::invalid_argument(fmt::format("could not find sound with id: '{}'", id));
        for (const auto& entry : found)
            std::filesystem::remove_all(entry);
        sendToFrontEnd(*busService_, {{"type", "DeleteCustomSound"}, {"object", nlohmann::json::object()}});
    } catch (const std::exception& error) {
        // The prefixed text goes to both the log and the front end, so changing it changes the
        // reply.
        const auto description = fmt::format("Error while deleting custom sound: {}", error.what());
        spdlog::error("{}", description);
        sendToFrontEnd(*busService_, errorReply("DeleteCustomSound", description));
    }
}

}  // namespace kestrane

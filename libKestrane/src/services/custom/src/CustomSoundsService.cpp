/*
 * Carries a sound from the open-file dialog to the content agent. A request signal opens the
 * dialog, the chosen file is noted with its collection and converted to Ogg, and the converter's
 * finished signal leads to a message for the content agent or an error for the front end. The
 * pending-import map ties the two halves together, keyed by input path, so an entry has to exist
 * before its conversion starts. Uploading is a separate step, begun by the bus service's signal
 * with the id of the sound.
 */
#include "kestrane/services/custom/CustomSoundsService.hpp"

#include "kestrane/services/actions/IAppActionHandler.hpp"
#include "kestrane/services/busclient/IBusService.hpp"
#include "kestrane/services/busclient/PayloadFields.hpp"
#include "kestrane/services/custom/ServiceMessages.hpp"
#include "kestrane/services/dialogs/IFileDialogService.hpp"
#include "kestrane/services/media/AudioFileConverter.hpp"
#include "kestrane/services/media/FileChecksum.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <iomanip>
#include <sstream>

namespace kestrane {

namespace {

// A path as a text stream writes one: in double quotes, '"' and '\' escaped.
std::string quoted(const std::filesystem::path& path) {
    // The stream operator of std::filesystem::path does the quoting: a file named a"b.wav comes
    // out as "a\"b.wav", outer quotes included.
    std::ostringstream text;
    text << path;
    return text.str();
}

}  // namespace

CustomSoundsService::CustomSoundsService(IBusService* busService, IAppActionHandler* appActionHandler,
                                         IFileDialogService* fileDialogService,
                                         IImageFileConverter* imageFileConverter, std::filesystem::path userCacheFolder,
                                         std::filesystem::path cacheFolder, QObject* parent)
    : QObject(parent),
      busService_(busService),
      appActionHandler_(appActionHandler),
      fileDialogService_(fileDialogService),
      imageFileConverter_(imageFileConverter),
      userCacheFolder_(std::move(userCacheFolder)),
      cacheFolder_(std::move(cacheFolder)) {
    // The members are used here because the parameters were moved from. Both folders must exist
    // before a request arrives: walking a missing folder throws, and the converters are given
    // output paths inside them.
    std::filesystem::create_directories(userCacheFolder_);
    std::filesystem::create_directories(cacheFolder_);
    // With `this` as the receiver, Qt drops these connections when the service is destroyed.
    connect(appActionHandler_, &IAppActionHandler::updateCustomSoundRequest, this,
            &CustomSoundsService::updateCustomSound);
    connect(appActionHandler_, &IAppActionHandler::deleteCustomSoundRequest, this,
            &CustomSoundsService::deleteCustomSound);
    connect(appActionHandler_, &IAppActionHandler::addNewUserSoundRequest, this, &CustomSoundsService::addNewUserSound);
    connect(appActionHandler_, &IAppActionHandler::addCustomSoundImageRequest, this,
            &CustomSoundsService::addCustomSoundImage);
    connect(busService_, &IBusService::uploadCustomSound, this, &CustomSoundsService::uploadCustomSoundFile);
}

// Answers the front end at once, then starts the conversion. A later failure therefore reaches the
// front end as a second message of the same type, with "error" in place of "object".
void CustomSoundsService::addNewUserSound(nlohmann::json payload) {
    const auto chosen = fileDialogService_->selectFile("Add Sound", "Supported audio files (*.wav *.flac *.mp3 *.ogg)");
    nlohmann::json reply = {{"type", "addNewUserSound"}, {"object", nlohmann::json::object()}};
    // False tells the front end that the dialog was cancelled and nothing more will follow.
    reply["object"]["processing"] = !chosen.empty();
    sendToFrontEnd(*busService_, std::move(reply));
    if (!chosen.empty())
        addCustomSound(chosen, std::make_shared<AudioFileConverter>(), std::move(payload));
}

// `converter` is a parameter of its own so that it outlives a report made from inside its convert call.
void CustomSoundsService::addCustomSound(std::filesystem::path inputFilePath,
                                         std::shared_ptr<IAudioFileConverter> converter, nlohmann::json payload) {
    audioFileConverter_ = converter;
    // Recorded before convert is called, because the finished handler looks the collection up by
    // this path. emplace keeps an existing entry, so a path still pending keeps its first
    // collection.
    pendingImports_.emplace(inputFilePath, payload::textIfPresent(payload, "collectionId"));
    // Connected before convert, so that a result reported during that call is not missed.
    connect(converter.get(), &IAudioFileConverter::conversionFinished, this,
            &CustomSoundsService::manageNewSoundConversionFinished);
    // The name comes from the content of the source, not from its file name, so equal files map to
    // the same output path.
    const auto output = cacheFolder_ / fmt::format("{}.ogg", Utils::computeFileChecksum(inputFilePath));
    converter->convert(inputFilePath, output);
}

void CustomSoundsService::manageNewSoundConversionFinished(IAudioFileConverter::ConversionInfo conversionInfo) {
    // A queued call from the conversion's thread: nothing may leave it.
    try {
        // Looked up before the erase below, since the collection id is read through this iterator.
        const auto pending = pendingImports_.find(conversionInfo.inputFile);
        if (conversionInfo.result != IAudioFileConverter::ConversionResult::noError)
            notifyImportError(conversionInfo);
        else if (pending != pendingImports_.end())
            notifyNewUserSound(conversionInfo, pending->second);
        else
            spdlog::error("[CustomSoundsService]: an import of '{}' finished twice; the second result is dropped",
                          conversionInfo.inputFile.generic_string());
        // Runs for failures as well, so that a later import of the same path gets a fresh entry
        // with its own collection. Erasing a key that is absent does nothing.
        pendingImports_.erase(conversionInfo.inputFile);
        audioFileConverter_.reset();
    } catch (const std::exception& error) {
        spdlog::error("[CustomSoundsService::manageNewSoundConversionFinished]: {}", error.what());
    }
}

void CustomSoundsService::notifyNewUserSound(const IAudioFileConverter::ConversionInfo& conversionInfo,
                                             const std::string& collectionId) {
    // The name without folder and extension serves as both name and description: "Wave tone.wav"
    // gives "Wave tone".
    const auto name = conversionInfo.inputFile.stem().generic_string();
    // The folder and the file name of the converted sound travel separately, and "hash" is the
    // checksum the converter reported.
    sendToContentAgent(*busService_,
                       {{"type", "addNewUserSound"},
                        {"object",
                         {{"name", name},
                          {"collectionId", collectionId},
                          {"description", name},
                          {"audio",
                           {{"duration", conversionInfo.duration},
                            {"path", conversionInfo.outputFile.parent_path().generic_string()},
                            {"filename", conversionInfo.outputFile.filename().generic_string()},
                            {"hash", conversionInfo.checksum}}}}}});
}

// The result's name appears twice: as "code" on its own, and in brackets in the text, followed by
// the quoted path on a new line.
void CustomSoundsService::notifyImportError(const IAudioFileConverter::ConversionInfo& conversionInfo) {
    const std::string code(conversionResultName(conversionInfo.result));
    sendToFrontEnd(*busService_,
                   {{"type", "addNewUserSound"},
                    {"error",
                     {{"code", code},
                      {"description", fmt::format("Error importing: [{}]\n{}", code, quoted(conversionInfo.inputFile))}}}});
}

void CustomSoundsService::uploadCustomSoundFile(nlohmann::json soundDetails) const {
    // is_object is tested first, so the lookup of "id" is made on an object alone. Without an id
    // there is nothing to upload, and no message is sent.
    if (!soundDetails.is_object() || !soundDetails.contains("id")) {
        spdlog::error("[CustomSoundsService::uploadCustomSoundFile]: the imported sound has no id: {}",
                      soundDetails.dump());
        return;
    }
    // The id is passed on as the JSON value it came as: the number 42 stays a number and a text
    // stays a text.
    sendToContentAgent(*busService_, {{"type", "UploadCustomSound"}, {"object", {{"resourceId", soundDetails["id"]}}}});
}

}  // namespace kestrane

#pragma once

#include "kestrane/services/custom/ImportCollaborators.hpp"

#include "kestrane/json/Json.hpp"
#include "kestrane/services/media/IAudioFileConverter.hpp"

#include <QObject>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace kestrane {

// The user's own sounds: imports an audio file as Ogg Vorbis into the cache folder and hands it to the
// content agent, gives a sound an image (a temporary icon in the user cache folder until the edit is saved
// or cancelled) and deletes a sound's local files. Lives on the main thread; every request arrives as a
// signal of the action handler or the bus service.
class CustomSoundsService : public QObject {
    Q_OBJECT
public:
    // Creates both folders when missing (a failure throws the file-system error).
    CustomSoundsService(IBusService* busService, IAppActionHandler* appActionHandler,
                        IFileDialogService* fileDialogService, IImageFileConverter* imageFileConverter,
                        std::filesystem::path userCacheFolder, std::filesystem::path cacheFolder,
                        QObject* parent = nullptr);

public slots:
    void addNewUserSound(nlohmann::json payload);
    void addCustomSound(std::filesystem::path inputFilePath, std::shared_ptr<kestrane::IAudioFileConverter> converter,
                        nlohmann::json payload);
    void manageNewSoundConversionFinished(kestrane::IAudioFileConverter::ConversionInfo conversionInfo);
    void updateCustomSound(std::string errorCode, std::string id, std::string name, std::string description,
                           std::string tempImageId);
    void deleteCustomSound(std::string id);
    void addCustomSoundImage();
    void processCustomSoundImage(std::filesystem::path inputFilePath);
    void uploadCustomSoundFile(nlohmann::json soundDetails) const;

private:
    void notifyNewUserSound(const IAudioFileConverter::ConversionInfo& conversionInfo, const std::string& collectionId);
    void notifyImportError(const IAudioFileConverter::ConversionInfo& conversionInfo);
    void requestCustomSoundUpdate(const std::string& id, const std::string& name, const std::string& description,
                                  const std::filesystem::path& icon);
    void removeTemporaryFiles();

    IBusService* busService_;
    IAppActionHandler* appActionHandler_;
    IFileDialogService* fileDialogService_;
    IImageFileConverter* imageFileConverter_;
    std::shared_ptr<IAudioFileConverter> audioFileConverter_;
    std::filesystem::path userCacheFolder_;
    std::filesystem::path cacheFolder_;
    // Input file of each import being converted, and the collection it goes to.
    std::map<std::filesystem::path, std::string> pendingImports_;
};

}  // namespace kestrane

#pragma once

#include "kestrane/services/custom/ImportCollaborators.hpp"

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <string>

namespace kestrane {

// Gives a custom voice an icon: the chosen picture becomes a "tmp_voice_icon_<uuid>.webp" in the icon
// folder, whose name the front end is told. Keeps no state between requests.
class CustomVoicesService : public QObject {
    Q_OBJECT
public:
    CustomVoicesService(IBusService* busService, IAppActionHandler* appActionHandler,
                        IFileDialogService* fileDialogService, IImageFileConverter* imageFileConverter,
                        std::filesystem::path iconFolder, QObject* parent = nullptr);

public slots:
    void onAddCustomVoiceImage();

private:
    void reportError(std::int32_t errorCode, const std::string& description, const std::string& messageType);

    IBusService* busService_;
    IAppActionHandler* appActionHandler_;
    IFileDialogService* fileDialogService_;
    IImageFileConverter* imageFileConverter_;
    std::filesystem::path iconFolder_;
};

}  // namespace kestrane

#pragma once

#include "kestrane/services/custom/CustomSoundsService.hpp"
#include "kestrane/services/custom/CustomVoicesService.hpp"
#include "kestrane/services/dialogs/FileDialogService.hpp"
#include "kestrane/services/media/ImageFileConverter.hpp"

#include <filesystem>

namespace kestrane {

// The services behind the user's imports, made in the order they depend on each other: Qt's open-file
// dialog, the image converter, custom sounds (user cache and cache folders) and custom voices (icons in the
// cache folder).
struct ImportServices {
    ImportServices(IBusService& bus, IAppActionHandler& actions, const std::filesystem::path& userCacheFolder,
                   const std::filesystem::path& cacheFolder)
        : customSounds(&bus, &actions, &fileDialogService, &imageFileConverter, userCacheFolder, cacheFolder),
          customVoices(&bus, &actions, &fileDialogService, &imageFileConverter, cacheFolder) {}

    FileDialogService fileDialogService{std::make_unique<FileDialogPimpl>()};
    ImageFileConverter imageFileConverter;
    CustomSoundsService customSounds;
    CustomVoicesService customVoices;
};

}  // namespace kestrane

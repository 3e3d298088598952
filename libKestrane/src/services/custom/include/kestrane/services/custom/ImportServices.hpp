#pragma once

#include "kestrane/services/custom/CustomSoundsService.hpp"
#include "kestrane/services/custom/CustomVoicesService.hpp"
#include "kestrane/services/dialogs/FileDialogService.hpp"
#include "kestrane/services/media/ImageFileConverter.hpp"

#include <filesystem>

namespace kestrane {

// The services behind the user's imports, made in the order they depend on each other: the open-file dialog
// (Qt's, where there is a display to show it on), the image converter, custom sounds (user cache and cache
// folders) and custom voices (icons in the cache folder).
struct ImportServices {
    ImportServices(IBusService& bus, IAppActionHandler& actions, const std::filesystem::path& userCacheFolder,
                   const std::filesystem::path& cacheFolder, bool hasDisplay)
        : fileDialogService(hasDisplay ? std::unique_ptr<IFileDialog>(std::make_unique<FileDialogPimpl>())
                                       : std::make_unique<NoDisplayFileDialog>()),
          customSounds(&bus, &actions, &fileDialogService, &imageFileConverter, userCacheFolder, cacheFolder),
          customVoices(&bus, &actions, &fileDialogService, &imageFileConverter, cacheFolder) {}

    FileDialogService fileDialogService;
    ImageFileConverter imageFileConverter;
    CustomSoundsService customSounds;
    CustomVoicesService customVoices;
};

}  // namespace kestrane

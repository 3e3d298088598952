#include "kestrane/cdsagent/app/FolderStructure.hpp"

#include "kestrane/cdsagent/app/AgentConfig.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdlib>

namespace kestrane::cdsa {

namespace {

std::vector<std::filesystem::path> uploadPathSetting() {
    const char* upload = std::getenv(settings::kUploadPath);
    if (upload == nullptr || *upload == '\0')
        return {};
    return {upload};
}

}  // namespace

LocalFileFolders uploadFolders(const std::filesystem::path& downloadFolder) {
    auto folders = uploadPathSetting();
    folders.insert(folders.begin(), downloadFolder);
    return LocalFileFolders(std::move(folders));
}

LocalFileFolders coverFolders(const std::filesystem::path& downloadFolder) {
    return LocalFileFolders(uploadPathSetting(), {downloadFolder});
}

std::string toGenericUtf8Path(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    std::string text(utf8.begin(), utf8.end());
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

std::optional<std::filesystem::path> tryCreateFolderStructure(const std::filesystem::path& folder) {
    if (folder.empty()) {
        spdlog::debug("tryCreateFolderStructure - Empty folder is not allowed.");
        return std::nullopt;
    }
    if (std::filesystem::is_directory(std::filesystem::status(folder))) {
        spdlog::debug("tryCreateFolderStructure [{}]... already exists.", toGenericUtf8Path(folder));
        return folder;
    }
    try {
        std::filesystem::create_directories(folder);
        spdlog::debug("tryCreateFolderStructure [{}]... created!", toGenericUtf8Path(folder));
        return folder;
    } catch (const std::filesystem::filesystem_error& error) {
        spdlog::debug("tryCreateFolderStructure [{}]... FAIL - error: {}", toGenericUtf8Path(folder), error.what());
        return std::nullopt;
    }
}

}  // namespace kestrane::cdsa

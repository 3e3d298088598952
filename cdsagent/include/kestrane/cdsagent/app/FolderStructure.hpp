#pragma once

#include "kestrane/cdsagent/common/LocalFileFolders.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace kestrane::cdsa {

// The folder when it exists or was created with its missing parents; nothing for an empty path or
// when it cannot be created (a regular file of that name, for instance).
std::optional<std::filesystem::path> tryCreateFolderStructure(const std::filesystem::path& folder);

// UTF-8 text of the path with forward slashes.
std::string toGenericUtf8Path(const std::filesystem::path& path);

// The folders whose files a request may name for an upload: the download folder and the folder the
// upload setting names, when it is set.
LocalFileFolders uploadFolders(const std::filesystem::path& downloadFolder);

// The folders a collection cover may come from: only the folder the upload setting names, and never
// the download folder, the agent's own data (its databases, its cached sounds), even inside that one.
LocalFileFolders coverFolders(const std::filesystem::path& downloadFolder);

}  // namespace kestrane::cdsa

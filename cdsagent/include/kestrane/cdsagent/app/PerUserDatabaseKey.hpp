#pragma once

#include <filesystem>
#include <string>

namespace kestrane::cdsa {

// The key of the user's cache databases: random, made on the first start and kept in a file only the
// user may read (folder 0700, file 0600). std::runtime_error when the file cannot be made or read, is
// no regular file, or holds no key; the key itself never appears in a text.
std::string loadOrCreateDatabaseKey(const std::filesystem::path& keyFile);

// $XDG_DATA_HOME/kestrane/cdsagent/database.key, or ~/.local/share/... without XDG_DATA_HOME.
std::filesystem::path defaultDatabaseKeyFile();

}  // namespace kestrane::cdsa

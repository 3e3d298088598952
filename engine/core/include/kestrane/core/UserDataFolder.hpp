#pragma once

#include <filesystem>
#include <optional>

namespace kestrane::core {

// The folder the engine keeps the current user's data files in: "kestrane" under $XDG_DATA_HOME, or
// under ~/.local/share when that is unset or not absolute. Empty when neither variable gives an
// absolute folder. Nothing is created.
std::optional<std::filesystem::path> userDataFolder();

}  // namespace kestrane::core

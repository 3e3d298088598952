/*
 * Picks the per-user data folder from XDG_DATA_HOME, or else from HOME, and gives nothing if
 * neither holds an absolute path. It only builds the path and does not create the folder.
 */
#include "kestrane/core/UserDataFolder.hpp"

#include <cstdlib>

namespace kestrane::core {
namespace {

std::optional<std::filesystem::path> absoluteFromEnvironment(const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    std::filesystem::path path(value);
    // A relative path would depend on the working directory, so it counts as unset.
    return path.is_absolute() ? std::optional(path) : std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> userDataFolder() {
    if (const auto dataHome = absoluteFromEnvironment("XDG_DATA_HOME")) {
        return *dataHome / "kestrane";
    }
    if (const auto home = absoluteFromEnvironment("HOME")) {
        return *home / ".local" / "share" / "kestrane";
    }
    return std::nullopt;
}

}  // namespace kestrane::core

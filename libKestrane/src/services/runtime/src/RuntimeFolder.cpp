#include "kestrane/services/runtime/RuntimeFolder.hpp"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane {

namespace {

std::filesystem::path runtimeBase() {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg != nullptr && *xdg == '/')
        return xdg;
    const auto perUser = std::filesystem::path("/run/user") / std::to_string(::getuid());
    std::error_code error;
    if (std::filesystem::is_directory(perUser, error))
        return perUser;
    throw std::runtime_error("No runtime folder: set XDG_RUNTIME_DIR");
}

}  // namespace

std::filesystem::path privateRuntimeFolder() {
    const auto folder = runtimeBase() / "kestrane";
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("Cannot create " + folder.string());
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 077) != 0)
        throw std::runtime_error(folder.string() + " must be a folder of this user that only this user may enter");
    return folder;
}

BusAddresses configuredBusAddresses() {
    const char* publish = std::getenv("KESTRANE_BROKER_PUB_ADDRESS");
    const char* subscribe = std::getenv("KESTRANE_BROKER_SUB_ADDRESS");
    if (publish != nullptr && *publish != '\0' && subscribe != nullptr && *subscribe != '\0')
        return {publish, subscribe};
    const auto folder = privateRuntimeFolder();
    return {"ipc://" + (folder / "bus-pub").string(), "ipc://" + (folder / "bus-sub").string()};
}

}  // namespace kestrane

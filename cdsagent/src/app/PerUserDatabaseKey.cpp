#include "kestrane/cdsagent/app/PerUserDatabaseKey.hpp"

#include "kestrane/bus/HexString.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane::cdsa {

namespace {

constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kKeyTextSize = 2 * kKeyBytes;

std::string randomKeyText() {
    std::random_device device;
    std::array<std::uint8_t, kKeyBytes> bytes{};
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(device());
    return agents::bus::toHexString(bytes.data(), bytes.size());
}

std::string readKey(const std::filesystem::path& keyFile) {
    if (!std::filesystem::is_regular_file(keyFile) || std::filesystem::file_size(keyFile) > 4 * kKeyTextSize) {
        throw std::runtime_error(fmt::format("The database key file {} is not a key file", keyFile.string()));
    }
    std::ifstream file(keyFile);
    std::string key;
    std::getline(file, key);
    if (key.empty())
        throw std::runtime_error(fmt::format("The database key file {} holds no key", keyFile.string()));
    return key;
}

// Created exclusively, so two starts at once cannot both write a key: the loser reads the winner's.
bool writeNewKey(const std::filesystem::path& keyFile) {
    const int fd = ::open(keyFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        if (errno == EEXIST)
            return false;
        throw std::runtime_error(fmt::format("The database key file {} cannot be created", keyFile.string()));
    }
    const std::string text = randomKeyText() + "\n";
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        std::filesystem::remove(keyFile);
        throw std::runtime_error(fmt::format("The database key file {} cannot be written", keyFile.string()));
    }
    return true;
}

}  // namespace

std::string loadOrCreateDatabaseKey(const std::filesystem::path& keyFile) {
    const auto folder = keyFile.parent_path();
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    if (!std::filesystem::exists(keyFile))
        writeNewKey(keyFile);
    return readKey(keyFile);
}

std::filesystem::path defaultDatabaseKeyFile() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    std::filesystem::path base;
    if (dataHome != nullptr && *dataHome != '\0') {
        base = dataHome;
    } else {
        base = std::filesystem::path(home != nullptr ? home : "") / ".local" / "share";
    }
    return base / "kestrane" / "cdsagent" / "database.key";
}

}  // namespace kestrane::cdsa

#include "kestrane/https/TrustSettings.hpp"

#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kestrane::https {

namespace {

std::string readCaFile(std::string_view setting, const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        throw std::runtime_error(fmt::format("{} names no regular file: {}", setting, path.string()));
    }
    if (std::filesystem::file_size(path, error) > kMaxCaFileSize || error) {
        throw std::runtime_error(
            fmt::format("{} names a file larger than {} bytes: {}", setting, kMaxCaFileSize, path.string()));
    }
    std::ifstream file(path, std::ios::binary);
    std::string pem(std::istreambuf_iterator<char>(file), {});
    if (!file && !file.eof()) throw std::runtime_error(fmt::format("{} cannot be read: {}", setting, path.string()));
    return pem;
}

}  // namespace

TlsTrust trustFromSettings(std::string_view pinSetting, std::string pin, std::string_view caFileSetting,
                           const std::filesystem::path& caFile) {
    TlsTrust trust;
    trust.pinnedPublicKey = std::move(pin);
    if (!trust.pinnedPublicKey.starts_with("sha256//") || trust.pinnedPublicKey.size() == 8) {
        throw std::runtime_error(
            fmt::format("{} must hold the service's public key pin as sha256//<base64>", pinSetting));
    }
    if (!caFile.empty()) trust.caPem = readCaFile(caFileSetting, caFile);
    return trust;
}

}  // namespace kestrane::https

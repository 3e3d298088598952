#include "kestrane/cdsagent/app/ServiceTrust.hpp"

#include "kestrane/cdsagent/app/AgentConfig.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kestrane::cdsa {

namespace {

std::string setting(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string readCaFile(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        throw std::runtime_error(fmt::format("{} names no regular file: {}", settings::kServiceCaFile, path.string()));
    }
    if (std::filesystem::file_size(path, error) > kMaxCaFileSize || error) {
        throw std::runtime_error(fmt::format("{} names a file larger than {} bytes: {}", settings::kServiceCaFile,
                                             kMaxCaFileSize, path.string()));
    }
    std::ifstream file(path, std::ios::binary);
    std::string pem(std::istreambuf_iterator<char>(file), {});
    if (!file && !file.eof())
        throw std::runtime_error(fmt::format("{} cannot be read: {}", settings::kServiceCaFile, path.string()));
    return pem;
}

}  // namespace

https::TlsTrust serviceTrustFromSettings() {
    https::TlsTrust trust;
    trust.pinnedPublicKey = setting(settings::kServicePin);
    if (!trust.pinnedPublicKey.starts_with("sha256//") || trust.pinnedPublicKey.size() == 8) {
        throw std::runtime_error(fmt::format("{} must hold the content service's public key pin as sha256//<base64>",
                                             settings::kServicePin));
    }
    if (const auto caFile = setting(settings::kServiceCaFile); !caFile.empty())
        trust.caPem = readCaFile(caFile);
    return trust;
}

}  // namespace kestrane::cdsa

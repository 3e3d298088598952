#include "kestrane/cdsagent/domain/AssetFileNames.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <system_error>

namespace kestrane::cdsa::domain {

namespace {

constexpr std::size_t kMaxExtensionLetters = 10;

// ".wav" of "tone.wav"; empty unless the name ends in a dot and a few letters or digits.
std::string_view plainExtension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return {};
    const auto letters = name.substr(dot + 1);
    const bool plain = !letters.empty() && letters.size() <= kMaxExtensionLetters &&
                       std::all_of(letters.begin(), letters.end(),
                                   [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
    return plain ? name.substr(dot) : std::string_view();
}

}  // namespace

std::string payloadFileName(const AssetManifest& manifest) {
    if (manifest.type == AssetType::ai)
        return manifest.name;
    return manifest.id.toString() + std::string(plainExtension(manifest.name));
}

std::string storedFileName(const AssetManifest& manifest, const std::filesystem::path& downloadFolder) {
    auto stored = payloadFileName(manifest);
    if (stored == manifest.name)
        return stored;
    std::error_code error;
    const auto path = downloadFolder / std::filesystem::path(std::u8string(stored.begin(), stored.end()));
    return std::filesystem::is_regular_file(path, error) ? stored : manifest.name;
}

}  // namespace kestrane::cdsa::domain

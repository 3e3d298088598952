#include "kestrane/ai/ModelFolder.hpp"

#include "kestrane/ai/AesFile.hpp"
#include "kestrane/core/ContentPath.hpp"

#include <stdexcept>

namespace kestrane::ai {
namespace {

std::vector<std::uint8_t> decrypted(const std::filesystem::path& path, const std::string& what,
                                    const std::string& why) {
    if (!std::filesystem::is_regular_file(path)) {
        throw std::runtime_error("Invalid " + what + " path (" + path.string() + "): " + why);
    }
    return sys::readDecryptedModelFile(path);
}

}  // namespace

std::filesystem::path modelFolderPath(const std::filesystem::path& folder) {
    if (folder.is_absolute()) {
        return folder;
    }
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::absolute(folder) : program.parent_path() / folder;
}

ModelFolder::ModelFolder(const std::filesystem::path& folder) : folder_(modelFolderPath(folder)) {}

std::filesystem::path ModelFolder::file(std::string_view name) const { return core::resolveContentPath(folder_, name); }

std::u16string ModelFolder::readText(const std::filesystem::path& path, const std::string& what,
                                     const std::string& why) const {
    const std::vector<std::uint8_t> plaintext = decrypted(path, what, why);
    std::u16string text;
    text.reserve(plaintext.size());
    for (const std::uint8_t byte : plaintext) {
        text.push_back(static_cast<char16_t>(static_cast<std::int16_t>(static_cast<std::int8_t>(byte))));
    }
    return text;
}

layers::LayerWeightsContainer ModelFolder::readWeights(const std::filesystem::path& path, const std::string& what,
                                                       const std::string& why) const {
    const std::vector<std::uint8_t> plaintext = decrypted(path, what, why);
    return layers::LayerWeightsContainer::parse(
        std::span(reinterpret_cast<const std::byte*>(plaintext.data()), plaintext.size()));
}

}  // namespace kestrane::ai

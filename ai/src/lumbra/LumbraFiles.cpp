#include "kestrane/ai/lumbra/LumbraFiles.hpp"

#include "kestrane/ai/AesFile.hpp"
#include "kestrane/core/ContentPath.hpp"

#include <stdexcept>

namespace kestrane::ai {

LumbraFiles::LumbraFiles(const std::filesystem::path& folder) : folder_(std::filesystem::absolute(folder)) {}

// The model name comes from the voice's description: it must name a file inside the folder.
std::filesystem::path LumbraFiles::configPath(const std::string& modelName) const {
    return core::resolveContentPath(folder_, modelName + "_cfg.dat");
}

std::filesystem::path LumbraFiles::weightsPath(const std::string& modelName) const {
    return core::resolveContentPath(folder_, modelName + "_wgt.dat");
}

LumbraModelSettings LumbraFiles::readConfig(const std::string& modelName) const {
    const std::filesystem::path path = configPath(modelName);
    if (!std::filesystem::is_regular_file(path)) {
        throw std::runtime_error("Invalid model file path (" + path.string() +
                                 "): directory does not exist or config.model not found inside");
    }
    const std::vector<std::uint8_t> plaintext = sys::readDecryptedModelFile(path);
    // One code unit per byte, sign-extended: the configuration is read as the bytes it holds.
    std::u16string text;
    text.reserve(plaintext.size());
    for (const std::uint8_t byte : plaintext) {
        text.push_back(static_cast<char16_t>(static_cast<std::int16_t>(static_cast<std::int8_t>(byte))));
    }
    LumbraModelSettings settings;
    readLumbraModelSettings(path.wstring(), text, settings);
    return settings;
}

layers::LayerWeightsContainer LumbraFiles::readWeights(const std::string& modelName) const {
    const std::filesystem::path path = weightsPath(modelName);
    if (!std::filesystem::is_regular_file(path)) {
        throw std::runtime_error("Invalid weights file path (" + path.string() +
                                 "): directory does not exist or weights file does not exist");
    }
    const std::vector<std::uint8_t> plaintext = sys::readDecryptedModelFile(path);
    return layers::LayerWeightsContainer::parse(
        std::span(reinterpret_cast<const std::byte*>(plaintext.data()), plaintext.size()));
}

}  // namespace kestrane::ai

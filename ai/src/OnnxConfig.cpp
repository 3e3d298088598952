#include "kestrane/ai/OnnxConfig.hpp"

#include "kestrane/ai/AesFile.hpp"
#include "kestrane/ai/JsonReaders.hpp"

namespace kestrane::ai {

nlohmann::json readOnnxConfigDocument(const std::filesystem::path& path) {
    std::filesystem::path file = path;
    file.replace_extension(".dat");
    if (!std::filesystem::exists(file)) {
        throw error::KsFileError("class kestrane::error::KsFileError: Onnx config file at " +
                                     std::filesystem::absolute(file).string() + " doesn't exist or can't be opened\n",
                                 file.wstring());
    }
    const std::vector<std::uint8_t> plaintext = sys::readDecryptedModelFile(file);
    // One code unit per byte, sign-extended: the configuration is read as the bytes it holds.
    std::u16string text;
    text.reserve(plaintext.size());
    for (const std::uint8_t byte : plaintext) {
        text.push_back(static_cast<char16_t>(static_cast<std::int16_t>(static_cast<std::int8_t>(byte))));
    }
    return parseJsonText(text, path.wstring());
}

}  // namespace kestrane::ai

#include "kestrane/ai/OnnxConfig.hpp"

#include "kestrane/ai/AesFile.hpp"
#include "kestrane/ai/JsonReaders.hpp"
#include "kestrane/core/ContentPath.hpp"

namespace kestrane::ai {

nlohmann::json readOnnxConfigDocument(const std::filesystem::path& folder, std::string_view descriptor) {
    const std::filesystem::path model = core::resolveContentPath(folder, descriptor);
    // The file read is the ".dat" one: it is the name that must stay inside the folder.
    const std::string configName = std::filesystem::path(descriptor).replace_extension(".dat").string();
    const std::filesystem::path file = core::resolveContentPath(folder, configName);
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
    return parseJsonText(text, model.wstring());
}

}  // namespace kestrane::ai

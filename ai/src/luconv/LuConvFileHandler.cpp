#include "kestrane/ai/luconv/LuConvFileHandler.hpp"

#include "kestrane/ai/AesFile.hpp"
#include "kestrane/ai/ConfigErrors.hpp"
#include "kestrane/ai/ModelFolder.hpp"
#include "kestrane/ai/ModelKeys.hpp"
#include "kestrane/core/ContentPath.hpp"
#include "kestrane/neural/AiNames.hpp"

#include <stdexcept>

namespace kestrane::ai {
namespace {

std::string withDatExtension(const std::filesystem::path& name) {
    return std::filesystem::path(name).replace_extension(".dat").string();
}

}  // namespace

LuConvFileHandlerProduction::LuConvFileHandlerProduction(const std::filesystem::path& root)
    : LuConvFileHandler(modelFolderPath(root)) {}

std::filesystem::path LuConvFileHandlerProduction::getModelPath(const std::string& name) const {
    return core::resolveContentPath(root(), withDatExtension(name));
}

std::filesystem::path LuConvFileHandlerProduction::getSynthModelPath() const {
    throw std::runtime_error("No synth model available in production");
}

std::filesystem::path LuConvFileHandlerProduction::getSpeakerParamsPath() const {
    return root() / std::string(names::files::speakerParameters);
}

std::filesystem::path LuConvFileHandlerProduction::getFilePath(const std::filesystem::path& name) const {
    return core::resolveContentPath(root(), name.string());
}

std::u16string LuConvFileHandlerProduction::readConfig(const std::filesystem::path& name) const {
    return readEncryptedText("model config file", core::resolveContentPath(root(), withDatExtension(name)));
}

std::u16string LuConvFileHandlerProduction::readSpeakerParams() const {
    return readEncryptedText("speaker params file", getSpeakerParamsPath());
}

std::unique_ptr<TfLiteInterpreter> LuConvFileHandlerProduction::buildInterpreter(const std::string& name) const {
    const std::filesystem::path path = getModelPath(name);
    const ModelKeys& keys = modelKeys();
    EncryptedTfLiteModelBuilder builder(keys.key.data(), keys.iv.data());
    if (!std::filesystem::is_regular_file(path)) {
        throw std::runtime_error("model file doesn't exist or can't be opened  - " + path.string());
    }
    auto interpreter = std::make_unique<TfLiteInterpreter>();
    builder.loadModel(path, *interpreter);
    interpreter->loadFromInternalBuffer();
    return interpreter;
}

std::u16string LuConvFileHandlerProduction::readEncryptedText(const std::string& kind,
                                                              const std::filesystem::path& path) {
    if (!std::filesystem::is_regular_file(path)) {
        throw error::KsFileError("class kestrane::error::KsFileError: " + kind + " " + path.string() +
                                     " doesn't exist or can't be opened\n",
                                 path.wstring());
    }
    const std::vector<std::uint8_t> plaintext = sys::readDecryptedModelFile(path);
    std::u16string text;
    text.reserve(plaintext.size());
    for (const std::uint8_t byte : plaintext) {
        text.push_back(static_cast<char16_t>(static_cast<std::int16_t>(static_cast<std::int8_t>(byte))));
    }
    return text;
}

}  // namespace kestrane::ai

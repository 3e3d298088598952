/*
 * Reads sound files from the engine's package on behalf of a loader, and turns the file names
 * found in voices into paths under the content folder.
 */
#include "kestrane/nodes/support/NodeSoundFiles.hpp"

#include "kestrane/core/ContentPath.hpp"

#include <regex>
#include <string>

namespace kestrane::core::nodes {

NodeSoundFiles::NodeSoundFiles(EngineServices* engine, float sampleRate)
    : engine_(engine), sampleRate_(sampleRate), loader_(*this) {}

std::string_view NodeSoundFiles::readContent(std::string_view path) {
    // Without an engine there is no package to read, and the result is an empty view.
    if (engine_ == nullptr) {
        return {};
    }
    // Files arrive resolved against the content folder; the package names them relative to it.
    const std::filesystem::path contentFolder = engine_->getContentPath();
    const std::filesystem::path full(std::u8string(path.begin(), path.end()));
    const std::filesystem::path relative = contentFolder.empty() ? full : full.lexically_relative(contentFolder);
    // A file outside the content folder gives a relative path that is empty or starts with "..",
    // and is then asked for under the path it came with. Inside it, /content/ir/a.wav becomes
    // ir/a.wav.
    if (relative.empty() || *relative.begin() == "..") {
        return engine_->readPackageFile(path, EngineServices::anySize);
    }
    // The generic form has forward slashes on every platform.
    const std::u8string text = relative.generic_u8string();
    return engine_->readPackageFile(std::string(text.begin(), text.end()), EngineServices::anySize);
}

std::filesystem::path resolveVoiceFile(const std::filesystem::path& contentFolder, std::string_view nameUtf8) {
    static const std::regex voiceDataPrefix("../VoiceData/");
    const std::string stripped = std::regex_replace(std::string(nameUtf8), voiceDataPrefix, "");
    return resolveContentPath(contentFolder, stripped);
}

std::string pathToUtf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

}  // namespace kestrane::core::nodes

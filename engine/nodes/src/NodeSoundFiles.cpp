/*
 * Supplies nodes with packaged file contents, an empty view when there is no engine, and turns
 * voice file names into paths below a content folder.
 */
#include "kestrane/nodes/NodeSoundFiles.hpp"

#include "kestrane/core/ContentPath.hpp"

#include <regex>
#include <string>

namespace kestrane::core::nodes {

NodeSoundFiles::NodeSoundFiles(EngineServices* engine, float sampleRate)
    : engine_(engine), sampleRate_(sampleRate), loader_(*this) {}

std::string_view NodeSoundFiles::readContent(std::string_view fileName) {
    return engine_ != nullptr ? engine_->readPackageFile(fileName) : std::string_view();
}

std::filesystem::path resolveVoiceFile(const std::filesystem::path& contentFolder, std::string_view nameUtf8) {
    // Static, so the expression is compiled on the first call only.
    static const std::regex voiceDataPrefix("../VoiceData/");
    const std::string stripped = std::regex_replace(std::string(nameUtf8), voiceDataPrefix, "");
    return resolveContentPath(contentFolder, stripped);
}

}  // namespace kestrane::core::nodes

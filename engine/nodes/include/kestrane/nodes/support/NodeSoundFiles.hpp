#pragma once

#include "kestrane/graph/EngineServices.hpp"
#include "kestrane/soundboard/AudioFileLoader.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrane::core::nodes {

// The file loader of a node that plays sound files: it decodes at the node's rate and finds a file in the
// voice package being built (through the engine) before it looks on disk. Without an engine only the
// disk is asked.
class NodeSoundFiles final : private soundboard::AudioFileContext {
public:
    NodeSoundFiles(EngineServices* engine, float sampleRate);
    NodeSoundFiles(const NodeSoundFiles&) = delete;
    NodeSoundFiles& operator=(const NodeSoundFiles&) = delete;

    const soundboard::AudioFileLoader& loader() const { return loader_; }

private:
    std::string_view readContent(std::string_view path) override;
    float getSampleRate() const override { return sampleRate_; }

    EngineServices* engine_;
    float sampleRate_;
    soundboard::AudioFileLoader loader_;
};

// A file a voice document names: a leftover "../VoiceData/" of older documents (each "." standing for any
// character) is dropped wherever it stands, then the rest must name a file inside the content folder
// (kestrane::core::resolveContentPath refuses absolute names and "..").
std::filesystem::path resolveVoiceFile(const std::filesystem::path& contentFolder, std::string_view nameUtf8);

// A path as UTF-8 text, for messages and sound library keys.
std::string pathToUtf8(const std::filesystem::path& path);

}  // namespace kestrane::core::nodes

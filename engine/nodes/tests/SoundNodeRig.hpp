#pragma once

#include "AnalysisTestSupport.hpp"
#include "kestrane/graph/AudioGraph.hpp"
#include "kestrane/graph/NodeConstructorContext.hpp"
#include "kestrane/nodes/sources/FilePlayer.hpp"
#include "kestrane/testing/FloatWav.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Sound files written into a scratch content folder, an engine stand-in that names that folder, and the
// construction context of nodes that play them.
struct SoundNodeRig {
    static constexpr int rate = 48000;

    SoundNodeRig() { engine.contentPath = folder.path(); }

    kestrane::core::nodes::NodeConstructorContext context() {
        kestrane::core::nodes::NodeConstructorContext made;
        made.sampleRate = static_cast<float>(rate);
        made.engine = &engine;
        made.graph = &graph;
        return made;
    }

    // A mono or stereo float WAV file of the content folder.
    void write(const std::string& name, int channels, const std::vector<float>& samples) {
        writeFloatWav(folder.path() / name, channels, rate, samples);
    }

    // A mono file of `seconds` holding one level throughout.
    void writeLevel(const std::string& name, float level, double seconds) {
        write(name, 1, std::vector<float>(static_cast<std::size_t>(seconds * rate), level));
    }

    // A mono sine of `seconds`.
    void writeTone(const std::string& name, double frequency, double seconds) {
        write(name, 1,
              sine(static_cast<float>(frequency), 0.5f, static_cast<float>(rate),
                   static_cast<std::size_t>(seconds * rate)));
    }

    std::string contentFolderUtf8() const { return folder.path().string(); }

    // A FilePlayer item for a file of the content folder, as the voice loader builds it.
    kestrane::core::nodes::FilePlayer* item(const std::string& name) {
        auto* player = new kestrane::core::nodes::FilePlayer(context());
        player->setParameterEx(kestrane::core::nodes::FilePlayer::fileId, name, contentFolderUtf8());
        return player;
    }

    ScratchFolder folder;
    FakeEngineServices engine;
    kestrane::core::AudioGraph graph;
};

// Runs the node over `blocks` mono blocks of `frames`, all starting from `input`, and gives the output.
template <class Node>
std::vector<float> runMono(Node& node, std::size_t blocks, std::size_t frames = 256, float input = 0.0f) {
    std::vector<float> output;
    output.reserve(blocks * frames);
    std::vector<float> block(frames);
    for (std::size_t b = 0; b < blocks; ++b) {
        std::fill(block.begin(), block.end(), input);
        node.processMono(block.data(), frames);
        output.insert(output.end(), block.begin(), block.end());
    }
    return output;
}

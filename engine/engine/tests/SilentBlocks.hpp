#pragma once

// Runs the engine's per-block processing on silent 256-frame mono blocks, as an audio callback would.
#include "kestrane/engine/AudioEngine.hpp"

#include <algorithm>
#include <vector>

// Processes one block of silence in place.
inline void processSilentBlock(kestrane::core::AudioEngine& engine, std::vector<float>& block) {
    std::fill(block.begin(), block.end(), 0.0f);
    kestrane::core::AudioBuffer buffer;
    buffer.channelCount = 1;
    buffer.frameCount = static_cast<std::uint32_t>(block.size());
    buffer.channels[0] = block.data();
    engine.processor().processBuffer(buffer, &engine);
}

// What `blocks` silent blocks come out as, one after the other.
inline std::vector<float> renderSilence(kestrane::core::AudioEngine& engine, std::size_t blocks) {
    std::vector<float> output;
    std::vector<float> block(256);
    for (std::size_t b = 0; b < blocks; ++b) {
        processSilentBlock(engine, block);
        output.insert(output.end(), block.begin(), block.end());
    }
    return output;
}

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrane::core {

// What an analysis node publishes in its graph's shared data registry (AudioGraph::publishSharedData):
// the kind of record and a pointer to it. The publishing node owns both and withdraws the name before it
// goes, so a reader must look the name up again each block rather than keep the pointer.
struct PublishedRecord {
    static constexpr std::int32_t bandRecord = 0;
    static constexpr std::int32_t pitchRecord = 1;

    std::int32_t kind = bandRecord;
    void* data = nullptr;
};

// The levels of the spectrum analyzer's bands (linear amplitudes).
struct SpectrumBandRecord {
    static constexpr int maxBands = 100;

    std::int32_t bandCount = 0;
    bool enabled = false;
    std::int32_t spacing = 0;
    float centreFrequency[maxBands] = {};
    float q[maxBands] = {};
    float fastRms[maxBands] = {};
    float slowRms[maxBands] = {};
    float peak[maxBands] = {};
};

// The fundamental-frequency node's smoothed pitch and its long-term statistics, in Hz.
struct PitchRecord {
    float smoothed = 120.0f;
    float mean = 120.0f;
    float deviation = 0.0f;
};

// Records are published under their node's type name, an underscore and the node's index.
inline std::string publishedRecordName(std::string_view typeName, int index) {
    return std::string(typeName) + "_" + std::to_string(index);
}

}  // namespace kestrane::core

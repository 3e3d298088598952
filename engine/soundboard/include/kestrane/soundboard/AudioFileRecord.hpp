#pragma once

#include <vector>

namespace kestrane::soundboard {

// A decoded sound: samples interleaved by channel (frame f of channel c is samples[f * channelCount + c]),
// in [-1, 1] for integer sources.
struct AudioFileRecord {
    int channelCount = 0;
    int sampleRate = 0;  // Hz
    std::vector<float> samples;

    bool isValid() const { return channelCount >= 1 && sampleRate >= 1; }
};

}  // namespace kestrane::soundboard

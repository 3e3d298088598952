#pragma once

#include <cstdint>

namespace kestrane::core::nodes {

// The process-wide audio bus that feedback nodes send to and return from: 128 numbered channels, each a
// ring of 96000 stereo frames and the position the next sender writes. Static zero storage, never freed,
// used on the audio thread only, so it needs no lock: a channel whose sender went away is cleared by
// resetChannel when the engine drains its slot-release queue at the start of a block.
class FeedbackBus {
public:
    static constexpr int channelCount = 128;
    static constexpr std::int32_t ringFrames = 96000;

    struct Channel {
        float left[ringFrames];
        float right[ringFrames];
        std::int32_t writePosition;
    };

    // Channel 1 to channelCount.
    static Channel& channel(int number);
    // Silences the channel and rewinds it; a number outside 1 to channelCount is ignored.
    static void resetChannel(std::int32_t number);
};

}  // namespace kestrane::core::nodes

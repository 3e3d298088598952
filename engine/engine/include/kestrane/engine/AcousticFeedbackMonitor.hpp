#pragma once

#include "kestrane/core/EngineEvents.hpp"
#include "kestrane/core/HandOverSlot.hpp"
#include "kestrane/engine/AcousticFeedbackDetector.hpp"

#include <array>
#include <atomic>
#include <mutex>

namespace kestrane::core {

// Runs the feedback detector on the first input channel of every block and posts event 5 once when a
// feedback loop starts (with the detector's measurements) and once when it ends (all zero). The detector
// is shared through a hand-over slot: whoever finds it taken skips its work, so the audio thread never
// waits. Disabled at construction.
class AcousticFeedbackMonitor {
public:
    static constexpr std::int32_t initialSampleRate = 44100;

    explicit AcousticFeedbackMonitor(IEventSystemService& events);

    // Audio thread. Blocks longer than the detector takes are analysed in their first part.
    void process(const float* samples, std::size_t count);

    void setEnabled(bool enabled) { enabled_.store(enabled); }
    bool isEnabled() const { return enabled_.load(); }
    // Passed on when the detector is free; otherwise the detector adapts to the next block it sees.
    void setFrameSize(std::size_t frames);
    // Builds a detector for a rate that differs from the current one; waits for the audio thread to
    // give the old one back.
    void setSampleRate(float sampleRate);
    std::int32_t getSampleRate() const;

private:
    HandOverSlot<AcousticFeedbackDetector> detector_;
    std::atomic<bool> enabled_{false};
    bool activeReported_ = false;
    bool inactiveReported_ = false;
    std::array<float, AcousticFeedbackDetector::maxBlockSize> blockCopy_{};
    IEventSystemService& events_;
    mutable std::mutex rebuildMutex_;
};

}  // namespace kestrane::core

#pragma once

#include "kestrane/core/ProcessingLoadMonitor.hpp"
#include "kestrane/core/SoundIdText.hpp"

#include <cstdint>
#include <variant>
#include <vector>

namespace kestrane::core {

// What the audio thread reports to the rest of the engine and to the host. Codes 4, 6 and 7 have
// callback entries but no handling; 0 never gets a callback.
enum EventType : std::int32_t {
    SoundPlayStateChanged = 1,
    VoiceLevelSwitchRequested = 2,
    AiNodeHealthReport = 3,
    FeedbackLoopChanged = 5,
};

struct AiNodeHealthRecord {
    double throughput = 0.0;      // samples processed per second
    float processingTime = 0.0f;  // seconds
    float bufferDuration = 0.0f;  // seconds
    std::int64_t blockCount = 0;  // blocks and dropouts since the previous report
    std::int64_t dropoutCount = 0;
    std::int64_t overrunCount = 0;
    std::vector<XrunRecord> xruns;
};

struct LevelSwitch {
    std::int32_t from = 0;
    std::int32_t to = 0;
};

struct PlayStateChange {
    SoundIdText soundId;
    std::int32_t previousState = 0;
    std::int32_t currentState = 0;
};

// What the feedback detector measured when it declared a feedback loop.
struct AcousticFeedbackMetrics {
    float feedbackFrequency = 0.0f;
    float feedbackCacheMeanValue = 0.0f;
    float feedbackCacheStdValue = 0.0f;
    float rmsLevel = 0.0f;
    std::int32_t fftSize = 0;
    std::int32_t sampleRate = 0;
    std::uint64_t currentFrameSize = 0;
    bool hasPAPR = false;
    float feedbackFreqPAPR = 0.0f;
    bool hasPHPR = false;
    float feedbackFreqPHPR = 0.0f;
    float maxPAPR = 0.0f;
    float maxPHPR = 0.0f;
    float feedbackThreshold = 0.0f;
};

// A feedback loop started (active, with the detector's measurements) or ended (all zero).
struct FeedbackEvent {
    bool isAcousticFeedbackActive = false;
    AcousticFeedbackMetrics metrics;
};

struct NoEventData {};

// The payload alternatives, by index: 0 a 64-bit value, 1 AI health, 2 level switch, 3 play state,
// 4 feedback, 5 nothing, 6 a float.
using EventPayload =
    std::variant<std::int64_t, AiNodeHealthRecord, LevelSwitch, PlayStateChange, FeedbackEvent, NoEventData, float>;

// The engine's event queue as producers see it: posting never waits, and a full queue drops the event.
class IEventSystemService {
public:
    virtual ~IEventSystemService() = default;
    virtual void postEvent(std::int32_t type, const EventPayload& payload) = 0;
};

}  // namespace kestrane::core

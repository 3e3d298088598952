#pragma once

#include "kestrane/ai/AiNodeSettings.hpp"
#include "kestrane/ai/SampleRateInfo.hpp"
#include "kestrane/ai/luconv/LuConvConfig.hpp"
#include "kestrane/ai/luconv/LuConvContextBase.hpp"
#include "kestrane/ai/luconv/LuConvFileHandler.hpp"
#include "kestrane/ai/luconv/SpeakerParamsStore.hpp"
#include "kestrane/core/FloatRing.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

namespace kestrane::ai {

// What a configured voice's processor is built from: the node's settings and the first speaker.
struct LuConvSettings : AiNodeSettings {
    std::int64_t speakerId = 0;
};

// The context of a configured voice: the stores sized and initialised from its configuration, its file
// handler, speaker statistics, rates and the ring pair. Slots the system fixes: config scalars 10 (hop),
// 12 (speaker), 17 and 18 (model rates), 26 (seed); feature scalar 6 (run counter); feature buffers 0
// (input window), 6 (output frame), 7 (speaker statistics).
class LuConvContext : public LuConvContextBase {
public:
    static constexpr std::size_t ringCapacity = 65536;
    static constexpr std::int32_t hopId = 10;
    static constexpr std::int32_t speakerId = 12;
    static constexpr std::int32_t inputRateId = 17;
    static constexpr std::int32_t outputRateId = 18;
    static constexpr std::int32_t seedId = 26;
    static constexpr std::int32_t runCounterId = 6;
    static constexpr std::int32_t outputBufferId = 6;
    static constexpr std::int32_t speakerBufferId = 7;
    static constexpr std::int32_t maxHop = 16384;

    // Reads and applies the voice's configuration and speaker statistics; every error propagates and
    // nothing of the context is left.
    explicit LuConvContext(const LuConvSettings& settings);

    // Copies the statistics of the speaker in config scalar 12 to feature buffer 7, then puts the model's
    // id for that speaker in its place.
    void selectSpeaker();

    int engineSampleRate() const { return sampleRateInfo_.hostInputRate; }
    int modelSampleRate() const { return sampleRateInfo_.modelInputRate; }
    float inputRatio() const { return sampleRateInfo_.inputRatio; }
    float outputRatio() const { return sampleRateInfo_.outputRatio; }
    core::RingBuffer& audioRing() { return audioRing_; }
    std::span<float> inputWindow() { return featureBuffers[0]; }
    std::span<const float> outputFrame() const { return featureBuffers[outputBufferId]; }
    std::size_t hopSize() const { return hop_; }

    const SampleRateInfo& sampleRateInfo() const { return sampleRateInfo_; }
    const LuConvFileHandler& fileHandler() const { return *fileHandler_; }
    const LuConvConfig& config() const { return config_; }
    SpeakerParamsStore& speakerParams() { return speakerParams_; }

    // Set by the network node when this run's network failed: the run's output is then the input itself
    // (never outputs of an earlier or unfinished run). failedRuns counts such runs; any thread may read it.
    bool networkFailed = false;
    std::atomic<std::uint64_t> failedRuns{0};

private:
    SampleRateInfo sampleRateInfo_;
    std::unique_ptr<LuConvFileHandler> fileHandler_;
    LuConvConfig config_;
    SpeakerParamsStore speakerParams_;
    std::size_t hop_ = 0;
    core::RingBuffer audioRing_;
};

}  // namespace kestrane::ai

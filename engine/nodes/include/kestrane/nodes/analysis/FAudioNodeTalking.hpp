#pragma once

#include "kestrane/core/FloatRing.hpp"
#include "kestrane/core/TypedVariables.hpp"
#include "kestrane/dsp/LevelFollower.hpp"
#include "kestrane/graph/FAudioNode.hpp"

#include <atomic>

namespace kestrane::core::nodes {

// Talk-back: records the voice while the user talks (up to 10 s, with up to a second from just before
// the talking was noticed) and plays the recording back as soon as the user stops. Silent at all other
// times; speech during the playback is neither detected nor recorded. Switching the node off forgets
// the recording.
class FAudioNodeTalking : public FAudioNode {
public:
    static constexpr int backgroundTimeId = 2;
    static constexpr int voiceTimeId = 3;
    static constexpr int thresholdId = 4;
    static constexpr int minimumLevelId = 5;

    FAudioNodeTalking();
    explicit FAudioNodeTalking(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    int setParameter(int id, float value) override;

    bool isPlaying() const { return playing_.load(std::memory_order_acquire); }
    bool isTalking() const { return follower_.isTalking(); }

private:
    static const Setting settings[];
    void record(const float* samples, std::size_t frames);
    void trimToPreRoll();
    void forgetRecording();

    VariableFloat backgroundTime_;
    VariableFloat voiceTime_;
    VariableFloat threshold_;
    VariableFloat minimumLevel_;
    dsp::LevelFollower follower_;
    std::atomic<bool> playing_{false};
    // Ten seconds at most; between talks only the pre-roll: the last three quarter seconds and what has
    // come since the last quarter-second mark.
    std::size_t quarterSecond_;
    std::size_t sinceQuarterMark_ = 0;
    FloatRing recording_;
};

}  // namespace kestrane::core::nodes

#pragma once

#include "kestrane/ai/KsAiNode.hpp"
#include "kestrane/ai/luconv/LuConvContext.hpp"
#include "kestrane/ai/luconv/RollingStatistics.hpp"
#include "kestrane/signal/F0Calculators.hpp"

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>

namespace kestrane::ai {

// The frame's F0 (feature ring 0, clamped to 50 ... 1000 Hz) and confidence (ring 1), and the running mean
// and deviation of ln F0 over voiced frames (feature scalars 1 and 2). An unvoiced frame with the jitter
// switch on (config scalar 8) repeats the newest voiced ln F0 moved by a draw in ±d (config scalar 7) times
// the speaker's F0 deviation in log terms.
template <class TCalculator>
class LuConvNodeCalculateRollingF0 : public KsAiNode<LuConvContext> {
public:
    LuConvNodeCalculateRollingF0(LuConvContext& context, const std::string& name)
        : KsAiNode(name), calculator_(makeCalculator(context)) {
        const float d = context.configScalars[jitterRangeId].template get<float>();
        jitterRange_ = d;
        jitter_ = std::uniform_real_distribution<float>(-std::abs(d), std::abs(d));
        const int frame = calculator_.frameSize;
        calculator_.inputSize = frame * (calculator_.latency / frame + 1);
    }

    void process(LuConvContext& context) override {
        const auto [confidence, f0] = calculator_.compute(context.featureBuffers[0].data());
        float value = 0.0f;
        if (confidence > 0.5f && std::isfinite(f0) && f0 > 0.0f) {
            statistics_.push(std::log(f0));
            value = f0;
        } else {
            value = unvoicedFallback(context);
        }
        context.featureRings[0].push(value > 1000.0f ? 1000.0f : (value >= 50.0f ? value : 50.0f));
        context.featureRings[1].push(std::isfinite(confidence) ? confidence : 0.0f);
        context.featureScalars[1].set(statistics_.mean);
        context.featureScalars[2].set(statistics_.std);
    }

    void reset(LuConvContext& context) override {
        statistics_.clear();
        context.featureRings[0].clear();
        context.featureRings[1].clear();
    }

    std::size_t getRequiredInputSize(const LuConvContext&) const override {
        return static_cast<std::size_t>(calculator_.inputSize);
    }

private:
    static constexpr std::int32_t jitterRangeId = 7;
    static constexpr std::int32_t jitterSwitchId = 8;
    static constexpr int maxFrame = 8192;

    static TCalculator makeCalculator(LuConvContext& context) {
        const std::int32_t frame = context.configScalars[LuConvContext::hopId].get<std::int32_t>();
        if (frame < 16 || frame > maxFrame) {
            throw std::runtime_error("LuConvNodeCalculateRollingF0 => an F0 frame of " + std::to_string(frame) +
                                     " samples is outside 16 to " + std::to_string(maxFrame));
        }
        const int rate = context.sampleRateInfo().modelInputRate;
        if constexpr (std::is_constructible_v<TCalculator, int, int>) {
            return TCalculator(rate, frame);
        } else {
            // The estimator's weights are built in: a configured model file is not read.
            return TCalculator(rate, frame, std::filesystem::path(), false);
        }
    }

    float unvoicedFallback(LuConvContext& context) {
        const float d = context.configScalars[jitterRangeId].get<float>();
        const float enabled = context.configScalars[jitterSwitchId].get<float>();
        if (enabled == 0.0f || statistics_.count() == 0) return 0.0f;
        if (d != jitterRange_) {
            jitterRange_ = d;
            jitter_.param(std::uniform_real_distribution<float>::param_type(-std::abs(d), std::abs(d)));
        }
        const float u = jitter_(engine_);
        const float stdF0 = context.speakerParams().current().stdF0;
        const float meanF0 = context.speakerParams().current().meanF0;
        // The speaker's deviation in Hz, as a spread of ln F0 around its mean.
        const float logSpread = meanF0 > 0.0f ? stdF0 / meanF0 : 0.0f;
        return std::exp(statistics_.newest() + u * logSpread);
    }

    TCalculator calculator_;
    RollingStatistics statistics_;
    std::mt19937 engine_{std::random_device{}()};
    std::uniform_real_distribution<float> jitter_;
    float jitterRange_ = 0.0f;
};

class LuConvNodeCalculateRollingF0Sac final
    : public LuConvNodeCalculateRollingF0<signal::F0Calculator_SAC<signal::F0ConfigHz>> {
public:
    explicit LuConvNodeCalculateRollingF0Sac(LuConvContext& context)
        : LuConvNodeCalculateRollingF0(context, "rolling_f0") {}
};

class LuConvNodeCalculateRollingF0Dnn final
    : public LuConvNodeCalculateRollingF0<signal::F0Calculator_DNN<signal::F0ConfigHz>> {
public:
    explicit LuConvNodeCalculateRollingF0Dnn(LuConvContext& context)
        : LuConvNodeCalculateRollingF0(context, "rolling_f0_dnn") {}
};

}  // namespace kestrane::ai

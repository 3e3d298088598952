#pragma once

#include "kestrane/core/TypedVariables.hpp"
#include "kestrane/dsp/Denoiser.hpp"
#include "kestrane/dsp/DenoiserSampleQueue.hpp"
#include "kestrane/graph/FAudioNode.hpp"

#include <array>
#include <memory>
#include <string>

namespace kestrane::core::nodes {

// Noise suppression. The denoiser works on frames of 480 samples, so blocks queue up and come back a fixed
// latency later (silence until the first frame is ready): the smallest multiple of the block size that
// holds a frame, or one block when blocks are longer than a frame. All six model choices keep their ids
// and names but use the one denoiser the engine has (speexdsp's); choosing one restarts it. Stereo is
// mixed down. The output is not limited.
class VAudioNodeRnnoise : public FAudioNode {
public:
    static constexpr int modelId = 2;        // 1 "orig", 2 "cb", 3 "lq", 4 "mp", 5 "bd", 6 "sh"
    static constexpr int attenuationId = 3;  // dB, [0, 60]
    static constexpr std::size_t frameSize = 480;

    explicit VAudioNodeRnnoise(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    // Answers 0 for every id.
    int setParameter(int id, float value) override;
    void setBlockSize(std::size_t maxFrames) override;

    std::size_t getLatency() const noexcept { return latencyThreshold_; }
    std::string_view getModelName() const noexcept { return modelName_; }
    float getAttenuationFactor() const noexcept { return attenuationFactor_; }

private:
    static const Setting settings[];
    VariableInteger model_;
    VariableFloat attenuation_;
    std::size_t latencyThreshold_ = frameSize;
    float attenuationFactor_;
    std::string_view modelName_;
    std::unique_ptr<dsp::Denoiser> denoiser_;
    dsp::DenoiserSampleQueue input_;
    dsp::DenoiserSampleQueue output_;
    std::array<float, frameSize> frame_{};
};

}  // namespace kestrane::core::nodes

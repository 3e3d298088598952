/*
 * Suppresses noise with a Speex denoiser that works on fixed frames, whatever the size of the
 * host's blocks. processMono queues the input, denoises a frame whenever the backlog exceeds
 * latencyThreshold_, and answers from an output queue. Both settings act on the same denoiser
 * object: a model change records a name and restarts it.
 */
#include "kestrane/nodes/dynamics/VAudioNodeRnnoise.hpp"

#include "kestrane/nodes/support/NodeParameterNames.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace kestrane::core::nodes {
namespace {

constexpr std::string_view modelNames[] = {"orig", "cb", "lq", "mp", "bd", "sh"};

// Rounds one frame up to a whole number of blocks. If the frame were 480, blocks of 128 would give
// (480 + 127) / 128 * 128 = 512. The result is at least one frame, which the pop in processMono
// relies on.
std::size_t latencyFor(std::size_t blockSize) {
    const std::size_t frame = VAudioNodeRnnoise::frameSize;
    // A zero block size would divide by zero below.
    if (blockSize == 0 || blockSize > frame) {
        return frame;
    }
    return (frame + blockSize - 1) / blockSize * blockSize;
}

}  // namespace

constexpr Setting VAudioNodeRnnoise::settings[] = {
    wholeNumberSetting(names::denoiserModel, modelId, 1, 6, 2, "Model").appliedByNode(),
    numberSetting(names::denoiserAttenuation, attenuationId, 0.0f, 60.0f, 30.0f, "Maximum attenuation (dB)")
        .appliedByNode(),
};

VAudioNodeRnnoise::VAudioNodeRnnoise(const NodeConstructorContext& context)
    : FAudioNode(context),
      model_(settings[0]),
      attenuation_(settings[1]),
      latencyThreshold_(latencyFor(context.maxBlockSize)),
      attenuationFactor_(std::pow(10.0f, -0.1f * attenuation_.value)),
      modelName_(modelNames[1]),
      denoiser_(dsp::makeSpeexDenoiser(frameSize, context.sampleRate)) {
    registerSettings(settings, {&model_, &attenuation_});
    denoiser_->setMaximumAttenuation(attenuation_.value);
}

std::string_view VAudioNodeRnnoise::getTypeName() const { return "VAudioNodeRnnoise"; }

std::string_view VAudioNodeRnnoise::getVersion() const { return "1.0.1"; }

int VAudioNodeRnnoise::setParameter(int id, float value) {
    if (FAudioNode::setParameter(id, value) != -1) {
        return 0;
    }
    if (id == modelId) {
        // Models count from 1 and the array from 0; the clamp to 1..6 keeps the index inside it.
        modelName_ = modelNames[model_.setValueClamped(value) - 1];
        denoiser_->restart();
        denoiser_->setMaximumAttenuation(attenuation_.value);
    } else if (id == attenuationId) {
        // Tenths of a decibel value give a power ratio: 30 dB becomes 0.001.
        attenuationFactor_ = std::pow(10.0f, -0.1f * attenuation_.setValueClamped(value));
        denoiser_->setMaximumAttenuation(attenuation_.value);
    }
    return 0;
}

void VAudioNodeRnnoise::setBlockSize(std::size_t maxFrames) { latencyThreshold_ = latencyFor(maxFrames); }

void VAudioNodeRnnoise::processMono(float* samples, std::size_t frames) noexcept {
    input_.push(samples, frames);
    // The comparison is strict, so a backlog of exactly the threshold waits for the next block.
    while (input_.available() > latencyThreshold_) {
        input_.pop(frame_.data(), frameSize);
        // The denoiser is fed samples on the 16-bit scale; the factor after it is 1 / 32767 and
        // undoes this.
        for (float& sample : frame_) {
            sample *= 32767.0f;
        }
        denoiser_->process(frame_.data(), frame_.data());
        for (float& sample : frame_) {
            sample *= 3.0518509e-05f;
        }
        output_.push(frame_.data(), frameSize);
    }
    if (output_.available() < frames) {
        // The output queue is left as it is, so the frames in it are played by later blocks.
        std::fill(samples, samples + frames, 0.0f);
    } else {
        output_.pop(samples, frames);
    }
}

}  // namespace kestrane::core::nodes

/*
 * Shifts the pitch of a voice in chunks held in one queue per channel, so block size and chunk
 * size need not match. Each process call pushes its input, lets a full chunk be shifted, then
 * takes a block of output or writes silence. Output starts only after a first reserve has built
 * up, and both channels are released together.
 */
#include "kestrane/nodes/pitch/VAudioNodeFormantPitchShifter.hpp"

#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/NodeSettings.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace kestrane::core::nodes {

// The constructor builds the shifters with the same limit, so a clamped value cannot ask for more
// than they were made for.
constexpr Setting VAudioNodeFormantPitchShifter::settings[] = {
    numberSetting(names::semitones, semitonesId, -maxSemitones, maxSemitones, 1.0f).appliedByNode(),
};

VAudioNodeFormantPitchShifter::VAudioNodeFormantPitchShifter()
    : VAudioNodeFormantPitchShifter(NodeConstructorContext{}) {}

VAudioNodeFormantPitchShifter::VAudioNodeFormantPitchShifter(const NodeConstructorContext& context)
    : FAudioNode(context),
      semitones_(settings[0]),
      left_(context.sampleRate, queueCapacity, maxSemitones),
      right_(context.sampleRate, queueCapacity, maxSemitones) {
    registerSettings(settings, {&semitones_});
}

std::string_view VAudioNodeFormantPitchShifter::getTypeName() const { return "VAudioNodeFormantPitchShifter"; }

std::string_view VAudioNodeFormantPitchShifter::getVersion() const { return "2.0.0"; }

void VAudioNodeFormantPitchShifter::shiftWhenReady(dsp::ChunkedPitchShifter& channel, std::size_t frames) {
    // When the shift yields nothing, silence of the block's length is queued in its place so that
    // the output does not run short.
    if (channel.shiftWaiting(semitones_.value) == 0)
        channel.queueSilence(frames);
}

bool VAudioNodeFormantPitchShifter::canRelease(std::size_t available, std::size_t frames) {
    // Once priming_ is cleared, a block is released whenever enough samples for it are queued; the
    // full reserve is not asked for again.
    if (priming_) {
        if (available < primingSamples)
            return false;
        priming_ = false;
    }
    return available >= frames;
}

void VAudioNodeFormantPitchShifter::processMono(float* samples, std::size_t frames) noexcept {
    // The buffer is both input and output, so the push has to come before take or fill_n
    // overwrites it.
    left_.push(samples, frames);
    if (left_.chunkReady())
        shiftWhenReady(left_, frames);
    if (canRelease(left_.available(), frames)) {
        left_.take(samples, frames);
    } else {
        std::fill_n(samples, frames, 0.0f);
    }
}

void VAudioNodeFormantPitchShifter::processStereo(float* left, float* right, std::size_t frames) noexcept {
    if (isMono()) {
        processStereoAsMono(left, right, frames);
        return;
    }
    for (std::size_t i = 0; i < frames; ++i) {
        left_.push(left[i]);
        right_.push(right[i]);
    }
    if (left_.chunkReady()) {
        shiftWhenReady(left_, frames);
        shiftWhenReady(right_, frames);
    }
    // The shorter queue decides. If it is too short, neither channel is taken from, which keeps
    // left and right aligned.
    if (canRelease(std::min(left_.available(), right_.available()), frames)) {
        left_.take(left, frames);
        right_.take(right, frames);
    } else {
        std::fill_n(left, frames, 0.0f);
        std::fill_n(right, frames, 0.0f);
    }
}

int VAudioNodeFormantPitchShifter::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1)
        return handled;
    if (id != semitonesId)
        return -1;
    semitones_.setValueClamped(value);
    return id;
}

}  // namespace kestrane::core::nodes

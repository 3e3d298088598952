#include "kestrane/dsp/SoundTouchPitchShifter.hpp"

#include "kestrane/dsp/SoundTouchTuning.hpp"

#include <soundtouch/SoundTouch.h>

#include <cmath>
#include <vector>

namespace kestrane::dsp {
namespace {

// Stretched samples the resampler holds between SoundTouch's output and ours; any size works, larger
// ones take fewer trips through SoundTouch's output queue.
constexpr std::size_t stretchedCapacity = 2048;

}  // namespace

SoundTouchPitchShifter::SoundTouchPitchShifter(float sampleRate)
    : sampleRate_(sampleRate), processor_(std::make_unique<soundtouch::SoundTouch>()), transposer_(stretchedCapacity) {
    tuneSoundTouchForVoice(*processor_, sampleRate_);
}

SoundTouchPitchShifter::~SoundTouchPitchShifter() = default;

std::int64_t SoundTouchPitchShifter::process(const float* input, float* output, float semitones, std::uint32_t count) {
    const double ratio = std::exp2(static_cast<double>(semitones) / 12.0);
    // SoundTouch lengthens the sound by the ratio; reading it back `ratio` samples per sample restores the
    // length and moves the pitch.
    processor_->setTempo(1.0 / ratio);
    processor_->putSamples(input, count);
    std::size_t written = transposer_.render(output, count, ratio);
    while (written < count) {
        const std::span<float> room = transposer_.space();
        const unsigned received = processor_->receiveSamples(room.data(), static_cast<unsigned>(room.size()));
        if (received == 0)
            break;
        transposer_.commit(received);
        written += transposer_.render(output + written, count - written, ratio);
    }
    return static_cast<std::int64_t>(written);
}

void SoundTouchPitchShifter::preallocate(std::uint32_t maxCount, float maxSemitones) {
    std::vector<float> silence(maxCount);
    std::vector<float> output(maxCount);
    // SoundTouch queues input until it can skip ahead by `tempo` sequences, so its queues are largest at the
    // extremes: run each long enough for them to fill, and the stretch back to 0 for the backlog one leaves.
    for (const float semitones : {maxSemitones, -maxSemitones, 0.0f}) {
        const double tempo = std::exp2(-semitones / 12.0);
        const double heldMs = tempo * (voiceSequenceMs - voiceOverlapMs) + voiceOverlapMs + voiceSeekWindowMs;
        const auto rounds = static_cast<int>(std::ceil(heldMs / 1000.0 * sampleRate_ / maxCount)) + 8;
        for (int round = 0; round < rounds; ++round)
            process(silence.data(), output.data(), semitones, maxCount);
    }
    processor_->clear();
    transposer_.clear();
}

}  // namespace kestrane::dsp

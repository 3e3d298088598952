#include "kestrane/dsp/TimbreRuntime.hpp"

#include "kestrane/signal/TimbreEffectSettings.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace kestrane::dsp {

namespace {

// The voice analysis finds no pitch above 48 kHz: a voice there would come out unshifted.
constexpr float lowestRate = 8000.0f;
constexpr float highestRate = 48000.0f;
constexpr float sixteenBitScale = 32767.0f;
constexpr float fromSixteenBitScale = 0.000030518509f;  // the float nearest to 1 / 32767
constexpr float outputLimit = 0.99f;
constexpr float switchedOffDb = -200.0f;
constexpr int curvePointRoom = 16;  // the curve's two ends and its seven points, with room to spare

const TimbreSetup& checked(const TimbreSetup& setup) {
    if (!(setup.sampleRate >= lowestRate && setup.sampleRate <= highestRate)) {
        const std::string rate =
            std::isfinite(setup.sampleRate) ? std::to_string(std::lround(setup.sampleRate)) : "non-finite";
        throw std::invalid_argument("timbre engine: a sample rate of " + rate +
                                    " Hz is outside the rates its voice analysis works at, 8000 .. 48000 Hz");
    }
    if (setup.channels != 1 && setup.channels != 2) {
        throw std::invalid_argument("timbre engine: " + std::to_string(setup.channels) + " channels, only 1 or 2");
    }
    if (setup.quality < 0 || setup.quality > 2) {
        throw std::invalid_argument("timbre engine: quality " + std::to_string(setup.quality) + " outside 0 .. 2");
    }
    return setup;
}

std::size_t ringLength(float seconds, float sampleRate) { return static_cast<std::size_t>(seconds * sampleRate); }

// For a ring this thread both fills and drains: the newest samples always get in, the oldest queued ones
// (and the oldest of `data`) make room.
void writeKeepingNewest(core::FloatRing& ring, const float* data, std::size_t count) {
    const std::size_t capacity = ring.capacity();
    if (count > capacity) {
        data += count - capacity;
        count = capacity;
    }
    const std::size_t room = capacity - ring.size();
    if (room < count)
        ring.skip(count - room);
    ring.write(data, count);
}

}  // namespace

TimbreRuntime::TimbreRuntime(const TimbreSetup& setup)
    : setup_(checked(setup)),
      frameSize_(setup.blockSize < 1 ? internalFrameSize : setup.blockSize),
      internalBuffering_(setup.blockSize < 1),
      inputFrame_(static_cast<std::size_t>(frameSize_) * setup.channels),
      outputFrames_{std::vector<float>(frameSize_), std::vector<float>(frameSize_)},
      interleavedOutput_(static_cast<std::size_t>(frameSize_) * setup.channels),
      inputRing_(internalBuffering_ ? ringLength(5.0f, setup.sampleRate) : 0),
      outputRing_(internalBuffering_ ? ringLength(10.0f, setup.sampleRate) : 0) {
    signal::applyTimbreEffectSettings(transformer_, setup.sampleRate, setup.fineAnalysis, setup.alternativeVoicing,
                                      setup.quality);
    state_ = std::make_unique<signal::TransformerState>(setup.sampleRate, transformer_, sharedFrames_, voiceCount,
                                                        setup.quality);
    for (int voice = 0; voice < voiceCount; ++voice) {
        signal::VoiceControls& controls = state_->controls(voice);
        // One voice sounds; a level below -100 dB switches the others off.
        controls.levelDb = voice == 0 ? 0.0f : switchedOffDb;
        controls.levelOffset = voice == 0 ? 0.0f : switchedOffDb;
        controls.secondLevelDb = 0.0f;
    }
    // The timbre curve is rebuilt on the audio thread: room for its points now.
    state_->controls(0).frequencyWarp.reservePointCapacity(curvePointRoom);
}

void TimbreRuntime::appendInput(const float* samples, int count) {
    writeKeepingNewest(inputRing_, samples, static_cast<std::size_t>(count));
}

void TimbreRuntime::takeInputFrame() {
    inputRing_.read(inputFrame_.data(), static_cast<std::size_t>(frameSize_));
    for (int j = 0; j < frameSize_; ++j)
        inputFrame_[j] *= sixteenBitScale;
}

void TimbreRuntime::processFrame() {
    state_->process(inputFrame_.data(), outputFrames_[0].data(), outputFrames_[1].data(), frameSize_, true);
    for (int j = 0; j < frameSize_; ++j) {
        if (setup_.channels == 1) {
            interleavedOutput_[j] = (outputFrames_[0][j] + outputFrames_[1][j]) * 0.5f;
        } else {
            interleavedOutput_[2 * j] = outputFrames_[0][j];
            interleavedOutput_[2 * j + 1] = outputFrames_[1][j];
        }
    }
    // An output ring nobody reads keeps the newest samples.
    writeKeepingNewest(outputRing_, interleavedOutput_.data(), interleavedOutput_.size());
}

void TimbreRuntime::readOutput(float* samples, int frames, float gain) {
    const auto values = static_cast<std::size_t>(frames) * static_cast<std::size_t>(setup_.channels);
    outputRing_.read(samples, values);
    for (std::size_t i = 0; i < values; ++i) {
        const float value = samples[i] * fromSixteenBitScale * gain;
        // A gain of infinity times a silent sample is no number: silence.
        samples[i] = std::isnan(value) ? 0.0f : std::clamp(value, -outputLimit, outputLimit);
    }
}

}  // namespace kestrane::dsp

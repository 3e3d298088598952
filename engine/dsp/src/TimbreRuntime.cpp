#include "kestrane/dsp/TimbreRuntime.hpp"

#include "kestrane/signal/TimbreEffectSettings.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace kestrane::dsp {

namespace {

constexpr float lowestRate = 8000.0f;
constexpr float highestRate = 192000.0f;
constexpr float sixteenBitScale = 32767.0f;
constexpr float fromSixteenBitScale = 0.000030518509f;  // the float nearest to 1 / 32767
constexpr float outputLimit = 0.99f;
constexpr float switchedOffDb = -200.0f;
constexpr int curvePointRoom = 16;  // the curve's two ends and its seven points, with room to spare

const TimbreSetup& checked(const TimbreSetup& setup) {
    if (!(setup.sampleRate >= lowestRate && setup.sampleRate <= highestRate)) {
        throw std::invalid_argument("timbre engine: sample rate " + std::to_string(setup.sampleRate) + " outside 8000 .. 192000 Hz");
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

}  // namespace

TimbreRuntime::TimbreRuntime(const TimbreSetup& setup)
    : setup_(checked(setup)),
      frameSize_(setup.blockSize < 1 ? internalFrameSize : setup.blockSize),
      internalBuffering_(setup.blockSize < 1),
      inputFrame_(static_cast<std::size_t>(frameSize_) * setup.channels),
      outputFrames_{std::vector<float>(frameSize_), std::vector<float>(frameSize_)},
      inputRing_(internalBuffering_ ? ringLength(5.0f, setup.sampleRate) : 0),
      outputRing_(internalBuffering_ ? ringLength(10.0f, setup.sampleRate) : 0) {
    signal::applyTimbreEffectSettings(transformer_, setup.sampleRate, setup.fineAnalysis, setup.alternativeVoicing, setup.quality);
    state_ = std::make_unique<signal::TransformerState>(setup.sampleRate, transformer_, sharedFrames_, voiceCount, setup.quality);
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

void TimbreRuntime::appendInput(float sample) {
    inputRing_[static_cast<std::size_t>(inputWrite_ % static_cast<std::int64_t>(inputRing_.size()))] = sample;
    ++inputWrite_;
    // A ring that overflows keeps the newest samples.
    inputRead_ = std::max(inputRead_, inputWrite_ - static_cast<std::int64_t>(inputRing_.size()));
}

void TimbreRuntime::takeInputFrame() {
    const auto length = static_cast<std::int64_t>(inputRing_.size());
    for (int j = 0; j < frameSize_; ++j) {
        inputFrame_[j] = sixteenBitScale * inputRing_[static_cast<std::size_t>((inputRead_ + j) % length)];
    }
    inputRead_ += frameSize_;
}

void TimbreRuntime::processFrame() {
    state_->process(inputFrame_.data(), outputFrames_[0].data(), outputFrames_[1].data(), frameSize_, true);
    const auto length = static_cast<std::int64_t>(outputRing_.size());
    for (int j = 0; j < frameSize_; ++j) {
        if (setup_.channels == 1) {
            outputRing_[static_cast<std::size_t>(outputWrite_++ % length)] = (outputFrames_[0][j] + outputFrames_[1][j]) * 0.5f;
        } else {
            outputRing_[static_cast<std::size_t>(outputWrite_++ % length)] = outputFrames_[0][j];
            outputRing_[static_cast<std::size_t>(outputWrite_++ % length)] = outputFrames_[1][j];
        }
    }
    // An output ring nobody reads keeps the newest samples.
    outputRead_ = std::max(outputRead_, outputWrite_ - length);
}

void TimbreRuntime::readOutput(float* samples, int frames, float gain) {
    const auto length = static_cast<std::int64_t>(outputRing_.size());
    const int values = frames * setup_.channels;
    for (int i = 0; i < values; ++i) {
        const float value = outputRing_[static_cast<std::size_t>((outputRead_ + i) % length)] * fromSixteenBitScale * gain;
        // A gain of infinity times a silent sample is no number: silence.
        samples[i] = std::isnan(value) ? 0.0f : std::clamp(value, -outputLimit, outputLimit);
    }
    outputRead_ += values;
}

}  // namespace kestrane::dsp

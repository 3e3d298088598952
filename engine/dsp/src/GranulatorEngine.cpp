#include "kestrane/dsp/GranulatorEngine.hpp"

#include <algorithm>
#include <chrono>

namespace kestrane::dsp {

namespace {

// Low 32 bits of the current time in 100-nanosecond units.
std::uint32_t clockSeed() {
    const auto ticks =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count() /
        100;
    return static_cast<std::uint32_t>(ticks);
}

// A value above 1 becomes 1, anything not at least -1 (NaN included) becomes -1.
void clampToUnit(float* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (samples[i] > 1.0f)
            samples[i] = 1.0f;
        else if (!(samples[i] >= -1.0f))
            samples[i] = -1.0f;
    }
}

}  // namespace

GranulatorEngine::GranulatorEngine(std::size_t blockCapacity, float sampleRate)
    : GranulatorEngine(blockCapacity, sampleRate, clockSeed()) {}

GranulatorEngine::GranulatorEngine(std::size_t blockCapacity, float sampleRate, std::uint32_t seed)
    : blockCapacity_(blockCapacity),
      accumulatorA_(blockCapacity, 0.0f),
      accumulatorB_(blockCapacity, 0.0f),
      history_(sampleRate, static_cast<int>(blockCapacity)),
      generator_(sampleRate, history_, seed) {
    grains_.reserve(kGrainVoices);
    for (int i = 0; i < kGrainVoices; ++i)
        grains_.emplace_back(history_.length(), static_cast<int>(blockCapacity), history_.data(), accumulatorA_.data(),
                             accumulatorB_.data());
}

void GranulatorEngine::adjustActiveGrains() {
    const int wanted = std::clamp(settings_.grainCount, 0, kGrainVoices);
    while (activeCount_ < wanted)
        grains_[static_cast<std::size_t>(activeCount_++)].activate();
    while (activeCount_ > wanted)
        grains_[static_cast<std::size_t>(--activeCount_)].deactivate();
}

void GranulatorEngine::beginSlice(const GrainParameters& settings) {
    settings_ = settings;
    adjustActiveGrains();
    inputGain_ = settings_.inputGain;
    dry_ = 1.0f - settings_.mix;
    wet_ = settings_.mix;
    history_.markBlockStart();
}

void GranulatorEngine::renderGrains(int count) {
    for (Grain& grain : grains_) {
        if (!grain.active())
            continue;
        if (!grain.playing())
            grain.start(generator_.next(settings_));
        grain.render(count);
        if (!grain.playing() && grain.active()) {
            grain.start(generator_.next(settings_));
            grain.render(count);
        }
    }
}

void GranulatorEngine::processMono(const float* input, float* output, std::size_t count,
                                   const GrainParameters& settings) {
    for (std::size_t offset = 0; offset < count; offset += blockCapacity_) {
        const std::size_t n = std::min(blockCapacity_, count - offset);
        const float* in = input + offset;
        float* out = output + offset;
        beginSlice(settings);
        for (std::size_t i = 0; i < n; ++i)
            history_.write(in[i] * inputGain_);
        renderGrains(static_cast<int>(n));
        clampToUnit(accumulatorA_.data(), n);
        for (std::size_t i = 0; i < n; ++i) {
            out[i] = in[i] * dry_ * inputGain_ + accumulatorA_[i] * wet_;
            accumulatorA_[i] = 0.0f;
            accumulatorB_[i] = 0.0f;
        }
    }
}

void GranulatorEngine::processStereo(const float* inputLeft, const float* inputRight, float* outputLeft,
                                     float* outputRight, std::size_t count, const GrainParameters& settings) {
    for (std::size_t offset = 0; offset < count; offset += blockCapacity_) {
        const std::size_t n = std::min(blockCapacity_, count - offset);
        const float* inL = inputLeft + offset;
        const float* inR = inputRight + offset;
        beginSlice(settings);
        for (std::size_t i = 0; i < n; ++i)
            history_.write((inL[i] + inR[i]) * 0.5f * inputGain_);
        renderGrains(static_cast<int>(n));
        clampToUnit(accumulatorA_.data(), n);
        clampToUnit(accumulatorB_.data(), n);
        for (std::size_t i = 0; i < n; ++i) {
            outputLeft[offset + i] = inL[i] * dry_ * inputGain_ + accumulatorA_[i] * wet_;
            outputRight[offset + i] = inR[i] * dry_ * inputGain_ + accumulatorB_[i] * wet_;
            accumulatorA_[i] = 0.0f;
            accumulatorB_[i] = 0.0f;
        }
    }
}

}  // namespace kestrane::dsp

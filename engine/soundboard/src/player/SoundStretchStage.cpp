#include "kestrane/soundboard/SoundStretchStage.hpp"

#include "kestrane/dsp/SoundTouchTuning.hpp"

#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cmath>

namespace kestrane::soundboard {

namespace {

std::unique_ptr<soundtouch::SoundTouch> makeProcessor(int sampleRate, float rate, float tempo) {
    auto processor = std::make_unique<soundtouch::SoundTouch>();
    dsp::tuneSoundTouchForVoice(*processor, static_cast<float>(sampleRate));
    processor->setRate(rate);
    processor->setTempo(tempo);
    return processor;
}

}  // namespace

SoundStretchStage::SoundStretchStage(int sampleRate, float rate, float tempo)
    : ratio_(rate * tempo), left_(makeProcessor(sampleRate, rate, tempo)), right_(makeProcessor(sampleRate, rate, tempo)) {}

SoundStretchStage::~SoundStretchStage() = default;

std::uint64_t SoundStretchStage::lookAhead() const {
    constexpr std::uint64_t minimum = 3072;
    return std::max(static_cast<std::uint64_t>(ratio_ * static_cast<float>(minimum)), minimum);
}

void SoundStretchStage::put(const float* left, const float* right, std::uint64_t frames) {
    left_->putSamples(left, static_cast<unsigned>(frames));
    right_->putSamples(right, static_cast<unsigned>(frames));
    pending_ += frames;
}

bool SoundStretchStage::receive(float* left, float* right, std::uint64_t frames, std::uint64_t& received) {
    std::fill_n(left, frames, 0.0f);
    std::fill_n(right, frames, 0.0f);
    const unsigned fromLeft = left_->receiveSamples(left, static_cast<unsigned>(frames));
    const unsigned fromRight = right_->receiveSamples(right, static_cast<unsigned>(frames));
    received = std::min(fromLeft, fromRight);
    const auto consumed = static_cast<std::uint64_t>(static_cast<float>(received) * ratio_);
    pending_ = consumed > pending_ ? 0 : pending_ - consumed;
    return received != frames;
}

}  // namespace kestrane::soundboard

#include "kestrane/ai/FilteredNoiseSynth.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace kestrane::ai {
namespace {

constexpr int largestHop = 1 << 16;
constexpr int largestBands = 1 << 14;
constexpr int largestExtraFrames = 64;

// m ↦ 2·σ(m)^ln 10 + 1e−7: every band's gain stays positive and at most 2.
float bandGain(float m) { return 2.0f * std::pow(1.0f / (1.0f + std::exp(-m)), 2.3025851f) + 1e-7f; }

std::vector<float> zeroPhaseHann(int size) {
    std::vector<float> window(size, 0.0f);
    const float twoPi = 2.0f * std::numbers::pi_v<float>;
    for (int k = 1; k <= size / 2; ++k)
        window[k] = 0.5f - 0.5f * std::cos((twoPi * static_cast<float>(k - 1) + twoPi) * (1.0f / size));
    for (int k = 1; k < size / 2; ++k)
        window[size - k] = window[k];
    std::rotate(window.begin(), window.begin() + size / 2, window.end());  // the peak to index 0
    return window;
}

}  // namespace

FilteredNoiseSynth::FilteredNoiseSynth(int hop, int bandCount, int gateThreshold, int extraFrames, int windowSize,
                                       float magnitudeBias, bool noiseOn, float seed)
    : hop_(hop),
      bands_(bandCount),
      gateThreshold_(gateThreshold),
      magnitudeBias_(magnitudeBias),
      noiseOn_(noiseOn),
      filterLength_(2 * bandCount - 2) {
    if (hop < 1 || hop > largestHop || bandCount < 3 || bandCount > largestBands || extraFrames < 0 ||
        extraFrames > largestExtraFrames)
        throw std::invalid_argument("FilteredNoiseSynth: hop, band count or extra frames out of range");
    if (windowSize != 0 && windowSize < filterLength_)
        throw std::invalid_argument("FilteredNoiseSynth: a window shorter than the filter (" +
                                    std::to_string(filterLength_) + " taps) is not supported");
    convolvedLength_ = filterLength_ + hop - 1;
    fftLength_ = static_cast<int>(std::pow(2.0, std::ceil(std::log2(static_cast<float>(convolvedLength_)))));
    outputOffset_ = static_cast<std::size_t>((filterLength_ - 1) / 2 - 1) + static_cast<std::size_t>(hop) * extraFrames;
    window_ = zeroPhaseHann(filterLength_);
    bandSpectrum_.assign(bands_, {});
    response_.assign(filterLength_, 0.0f);
    noise_.assign(hop, 0.0f);
    product_.assign(fftLength_ / 2 + 1, {});
    frames_.assign(extraFrames + 2, std::vector<float>(convolvedLength_, 0.0f));
    overlap_.assign(static_cast<std::size_t>(convolvedLength_) + static_cast<std::size_t>(hop) * (extraFrames + 1),
                    0.0f);
    output_.assign(hop, 0.0f);
    engine_.seed(std::random_device{}());
    reseed(seed);
    responseFft_.init(filterLength_);
    noiseFft_.init(fftLength_);
    filterFft_.init(fftLength_);
}

void FilteredNoiseSynth::reseed(float seed) {
    if (seed == noSeed || std::isnan(seed))
        return;
    // The seed comes from a parameter: beyond what 64 bits hold (infinities too) it saturates, as a cast
    // from there would be undefined.
    constexpr double lowest = -0x1p63, highest = 0x1p63 - 1024.0;
    const auto whole = static_cast<std::int64_t>(std::clamp(static_cast<double>(seed), lowest, highest));
    engine_.seed(static_cast<std::uint32_t>(whole));
}

void FilteredNoiseSynth::reset() {
    for (auto& frame : frames_)
        std::fill(frame.begin(), frame.end(), 0.0f);
    frameHead_ = 0;
}

void FilteredNoiseSynth::makeResponse(const float* magnitudes) {
    for (int k = 0; k < bands_; ++k)
        bandSpectrum_[k] = {bandGain(magnitudes[k] + magnitudeBias_), 0.0f};
    // The inverse undoes the forward transform: the unscaled inverse divided by its length.
    const float* impulse = responseFft_.inverse(reinterpret_cast<float*>(bandSpectrum_.data()));
    const float scale = 1.0f / static_cast<float>(filterLength_);
    for (int n = 0; n < filterLength_; ++n)
        response_[n] = impulse[n] * scale * window_[n];
    std::rotate(response_.begin(), response_.begin() + filterLength_ / 2, response_.end());  // causal, centred
}

void FilteredNoiseSynth::process(const float* magnitudes, int gateValue) {
    makeResponse(magnitudes);
    if (noiseOn_) {
        for (float& v : noise_)
            v = -1.0f + static_cast<float>(engine_()) * (1.0f / 4294967296.0f) * 2.0f;
    }
    const auto* noiseSpectrum = reinterpret_cast<const std::complex<float>*>(noiseFft_.forward(noise_));
    const auto* filterSpectrum = reinterpret_cast<const std::complex<float>*>(filterFft_.forward(response_));
    for (std::size_t k = 0; k < product_.size(); ++k)
        product_[k] = noiseSpectrum[k] * filterSpectrum[k];
    const float* convolved = noiseFft_.inverse(reinterpret_cast<float*>(product_.data()));

    // The newest frame replaces the oldest; the ring then runs oldest first from the head.
    const float scale = 1.0f / static_cast<float>(fftLength_);
    std::vector<float>& newest = frames_[frameHead_];
    for (int n = 0; n < convolvedLength_; ++n)
        newest[n] = convolved[n] * scale;
    frameHead_ = (frameHead_ + 1) % static_cast<int>(frames_.size());

    std::fill(overlap_.begin(), overlap_.end(), 0.0f);
    for (std::size_t k = 0; k < frames_.size(); ++k) {
        const std::vector<float>& frame = frames_[(frameHead_ + k) % frames_.size()];
        const std::size_t offset = k * static_cast<std::size_t>(hop_);
        const std::size_t count = std::min(frame.size(), overlap_.size() - std::min(offset, overlap_.size()));
        for (std::size_t n = 0; n < count; ++n)
            overlap_[offset + n] += frame[n];
    }
    if (gateValue < gateThreshold_)
        std::fill(output_.begin(), output_.end(), 0.0f);
    else
        std::copy_n(overlap_.begin() + static_cast<std::ptrdiff_t>(outputOffset_), hop_, output_.begin());
}

}  // namespace kestrane::ai

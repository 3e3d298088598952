#include "kestrane/ai/dozudu3/DoZudu3BandVocoder.hpp"

#include "kestrane/neural/Activations.hpp"

#include <algorithm>
#include <cmath>

namespace kestrane::ai {

float expandDoZudu3Coefficient(float x) {
    const float magnitude = std::pow(10.0f, 5.0f * (1.2f * std::fabs(x) - 1.0f));
    return x < 0.0f ? -magnitude : magnitude;
}

DoZudu3BandVocoder::DoZudu3BandVocoder(std::vector<DoZudu3Band> bands, int hop, int conditioning,
                                       int firstBandConditioning, layers::LayerWeightsContainer& weights,
                                       layers::LoadReport& report)
    : bands_(std::move(bands)),
      hop_(hop),
      current_(hop, 0.0f),
      previous_(hop, 0.0f),
      bandInput_(hop, 0.0f),
      frame_(hop, 0.0f),
      synthesis_(hop) {
    std::size_t widest = 0;
    for (std::size_t i = 0; i < bands_.size(); ++i) {
        const DoZudu3Band& band = bands_[i];
        layers::WaveNetBlockConfig config;
        config.inChannels = band.end;
        config.condChannels = i == 0 ? firstBandConditioning : conditioning;
        config.initialKernelSize = 1;
        config.kernelSize = band.dilatedFilter;
        config.dilationCycle = band.layersPerCycle;
        config.numLayers = band.dilatedLayers;
        config.residualChannels = band.residualChannels;
        config.skipChannels = band.skipChannels;
        config.hasResidual1x1 = true;
        config.name = "wn" + std::to_string(i);
        blocks_.push_back(layers::createSpeakerWaveNetBlock(config, weights, report));
        nets_.emplace_back(band.sampling, weights, report);
        widest = std::max(widest, static_cast<std::size_t>(band.skipChannels));
    }
    parent_.assign(widest, 0.0f);
}

void DoZudu3BandVocoder::run(const float* conditioning, const float* firstBandConditioning, float gain,
                             float* samples) {
    for (std::size_t i = 0; i < bands_.size(); ++i) {
        runBand(i, conditioning, firstBandConditioning);
    }
    finish(gain, samples);
}

void DoZudu3BandVocoder::runBand(std::size_t i, const float* conditioning, const float* firstBandConditioning) {
    const DoZudu3Band& band = bands_[i];
    std::copy(previous_.begin() + band.first, previous_.begin() + band.end, bandInput_.begin());
    std::copy_n(current_.begin(), band.first, bandInput_.begin() + (band.end - band.first));
    layers::WaveNetBlock& block = *blocks_[i];
    layers::runWaveNetBlock(bandInput_.data(), i == 0 ? firstBandConditioning : conditioning, nullptr, block);
    std::copy_n(block.skipSum.begin(), band.skipChannels, parent_.begin());
    layers::nnTanhInPlace(parent_.data(), band.skipChannels);
    nets_[i].sample(parent_.data(), current_.data() + band.first, generator_);
}

std::size_t DoZudu3BandVocoder::weightCount() const {
    std::size_t count = 0;
    for (std::size_t i = 0; i < bands_.size(); ++i)
        count += layers::waveNetWeightCount(*blocks_[i]) + nets_[i].weightCount();
    return count;
}

void DoZudu3BandVocoder::finish(float gain, float* samples) {
    previous_ = current_;
    const float fade = counter_ < silentBlocks ? 0.0f : counter_ < 10 ? static_cast<float>(counter_ - 5) * 0.2f : 1.0f;
    ++counter_;
    for (int k = 0; k < hop_; ++k) {
        frame_[k] = expandDoZudu3Coefficient(fade * current_[k]);
    }
    if (fade == 0.0f) {
        std::fill(frame_.begin(), frame_.end(), 0.0f);
    }
    synthesis_.synthesise(frame_.data(), samples);
    for (int k = 0; k < hop_; ++k) {
        const float value = gain * samples[k];
        samples[k] = std::isfinite(value) ? std::clamp(value, -1.0f, 1.0f) : 0.0f;
    }
}

void DoZudu3BandVocoder::reset() {
    std::fill(frame_.begin(), frame_.end(), 0.0f);
    synthesis_.reset();
    counter_ = 0;
}

}  // namespace kestrane::ai

#include "kestrane/ai/KsAiNodeDtlnSpeechEnhancement.hpp"

#include "kestrane/core/ContentPath.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace kestrane::ai {
namespace {

std::unique_ptr<OnnxModel> loadSubmodel(const KsAiDtlnContext& context, const char* suffix) {
    const std::filesystem::path path = core::resolveContentPath(context.modelFolder(), context.config().model + suffix);
    return std::make_unique<OnnxModel>(path, 1, true);
}

constexpr const char* dtlnNodeName = "KsAiNodeDtlnSpeechEnhancement";

}  // namespace

KsAiNodeDtlnSpeechEnhancement::KsAiNodeDtlnSpeechEnhancement(KsAiDtlnContext& context)
    : KsAiNode("dtln_speech_enhancement"),
      frameSize_(context.config().frameSize),
      hopSize_(context.hopSize()),
      binCount_(frameSize_ / 2 + 1),
      config_(context.config()),
      first_(loadSubmodel(context, "_pt0.dat"), dtlnNodeName),
      second_(loadSubmodel(context, "_pt1.dat"), dtlnNodeName),
      window_(frameSize_),
      frame_(frameSize_, 0.0f),
      magnitude_(binCount_, 0.0f),
      phase_(2 * binCount_, 0.0f),
      spectrum_(2 * binCount_, 0.0f),
      overlap_(frameSize_, 0.0f) {
    checkAgainstModels(config_);
    reset(context);
    fft_.init(static_cast<int>(frameSize_));
    const float step = 6.2831855f * (1.0f / static_cast<float>(frameSize_ - 1));
    for (std::size_t i = 0; i < frameSize_; ++i) {
        window_[i] = 0.54f - 0.46f * std::cos(static_cast<float>(i) * step);
    }
}

void KsAiNodeDtlnSpeechEnhancement::checkAgainstModels(const DtlnConfig& config) const {
    first_.requireFloatInput(config.inputFftMagTensorIndex, {binCount_}, "the magnitude input");
    first_.requireFloatOutput(config.inputEmbeddingTensorIndex, {binCount_}, "the enhanced magnitude");
    second_.requireFloatInput(config.inputEmbeddingTensorIndex, {frameSize_}, "the frame input");
    second_.requireFloatOutput(config.outputAudioTensorIndex, {frameSize_}, "the audio output");
    first_.requireStatePairs(config.submodel1States);
    second_.requireStatePairs(config.submodel2States);
}

void KsAiNodeDtlnSpeechEnhancement::process(KsAiDtlnContext& context) {
    context.audioRing().input().peek(frame_.data(), frameSize_);
    for (std::size_t i = 0; i < frameSize_; ++i) {
        frame_[i] *= window_[i];
    }
    const float* spectrum = fft_.forward(frame_);
    // The phase as the unit phasor X / |X| rather than an angle: no arc tangent, sine or cosine per bin. A bin
    // of no magnitude keeps the angle 0, as the arc tangent of (0, 0) gives.
    for (std::size_t k = 0; k < binCount_; ++k) {
        const float re = spectrum[2 * k];
        const float im = spectrum[2 * k + 1];
        const float magnitude = std::sqrt(re * re + im * im);
        magnitude_[k] = magnitude;
        const bool some = magnitude > 0.0f;
        const float reciprocal = some ? 1.0f / magnitude : 0.0f;
        phase_[2 * k] = some ? re * reciprocal : 1.0f;
        phase_[2 * k + 1] = im * reciprocal;
    }
    std::copy_n(magnitude_.begin(), binCount_, first_.floatInput(config_.inputFftMagTensorIndex));
    const std::vector<Ort::Value>& firstOutputs = first_.run();
    first_.feedBackStates(firstOutputs, config_.submodel1States);

    const float* enhanced = firstOutputs[config_.inputEmbeddingTensorIndex].GetTensorData<float>();
    for (std::size_t k = 0; k < binCount_; ++k) {
        spectrum_[2 * k] = phase_[2 * k] * enhanced[k];
        spectrum_[2 * k + 1] = phase_[2 * k + 1] * enhanced[k];
    }
    // The transform does not scale: 1 / N makes the inverse undo the forward.
    const float* timeFrame = fft_.inverse(spectrum_.data());
    float* frameInput = second_.floatInput(config_.inputEmbeddingTensorIndex);
    const float scale = 1.0f / static_cast<float>(frameSize_);
    for (std::size_t i = 0; i < frameSize_; ++i) {
        frameInput[i] = timeFrame[i] * scale;
    }
    const std::vector<Ort::Value>& secondOutputs = second_.run();
    second_.feedBackStates(secondOutputs, config_.submodel2States);

    std::copy(overlap_.begin() + static_cast<std::ptrdiff_t>(hopSize_), overlap_.end(), overlap_.begin());
    std::fill(overlap_.end() - static_cast<std::ptrdiff_t>(hopSize_), overlap_.end(), 0.0f);
    const float* audio = secondOutputs[config_.outputAudioTensorIndex].GetTensorData<float>();
    for (std::size_t i = 0; i < frameSize_; ++i) {
        overlap_[i] += audio[i];
    }
    std::copy_n(overlap_.begin(), hopSize_, context.outputBlock().begin());
}

void KsAiNodeDtlnSpeechEnhancement::reset(KsAiDtlnContext&) {
    std::fill(frame_.begin(), frame_.end(), 0.0f);
    std::fill(overlap_.begin(), overlap_.end(), 0.0f);
    first_.clearInput(config_.inputFftMagTensorIndex);
    for (const auto& state : config_.submodel1States) {
        first_.clearInput(state.first);
    }
    second_.clearInput(config_.inputEmbeddingTensorIndex);
    for (const auto& state : config_.submodel2States) {
        second_.clearInput(state.first);
    }
}

}  // namespace kestrane::ai

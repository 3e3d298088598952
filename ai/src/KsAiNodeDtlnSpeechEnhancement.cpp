#include "kestrane/ai/KsAiNodeDtlnSpeechEnhancement.hpp"

#include "kestrane/core/ContentPath.hpp"
#include "kestrane/core/EngineLog.hpp"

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

std::int64_t outputCount(OnnxModel& model, std::uint64_t position) {
    return model.session().GetOutputTypeInfo(position).GetTensorTypeAndShapeInfo().GetElementCount();
}

[[noreturn]] void refuse(const std::string& what) {
    throw std::runtime_error("KsAiNodeDtlnSpeechEnhancement => " + what);
}

}  // namespace

KsAiNodeDtlnSpeechEnhancement::KsAiNodeDtlnSpeechEnhancement(KsAiDtlnContext& context)
    : KsAiNode("dtln_speech_enhancement"),
      frameSize_(context.config().frameSize),
      hopSize_(context.hopSize()),
      binCount_(frameSize_ / 2 + 1),
      config_(context.config()),
      window_(frameSize_),
      frame_(frameSize_, 0.0f),
      magnitude_(binCount_, 0.0f),
      phase_(binCount_, 0.0f),
      spectrum_(2 * binCount_, 0.0f),
      overlap_(frameSize_, 0.0f) {
    first_.model = loadSubmodel(context, "_pt0.dat");
    second_.model = loadSubmodel(context, "_pt1.dat");
    first_.model->initInputs(first_.inputs, first_.counts);
    second_.model->initInputs(second_.inputs, second_.counts);
    checkAgainstModels(config_);
    reset(context);
    fft_.init(static_cast<int>(frameSize_));
    const float step = 6.2831855f * (1.0f / static_cast<float>(frameSize_ - 1));
    for (std::size_t i = 0; i < frameSize_; ++i) {
        window_[i] = 0.54f - 0.46f * std::cos(static_cast<float>(i) * step);
    }
}

void KsAiNodeDtlnSpeechEnhancement::checkAgainstModels(const DtlnConfig& config) const {
    auto floatInput = [](const Submodel& submodel, std::uint64_t position, std::size_t atLeast, const char* what) {
        if (position >= submodel.inputs.size()) {
            refuse(std::string(what) + " is input " + std::to_string(position) + " of a model with " +
                   std::to_string(submodel.inputs.size()) + " inputs");
        }
        if (submodel.inputs[position].GetTensorTypeAndShapeInfo().GetElementType() !=
                ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT ||
            static_cast<std::size_t>(submodel.counts[position]) < atLeast) {
            refuse(std::string(what) + " (input " + std::to_string(position) + ") must hold at least " +
                   std::to_string(atLeast) + " floats");
        }
    };
    auto floatOutput = [](const Submodel& submodel, std::uint64_t position, std::size_t atLeast, const char* what) {
        OnnxModel& model = *submodel.model;
        if (position >= model.session().GetOutputCount()) {
            refuse(std::string(what) + " is output " + std::to_string(position) + " of a model with " +
                   std::to_string(model.session().GetOutputCount()) + " outputs");
        }
        const Ort::TypeInfo type = model.session().GetOutputTypeInfo(position);
        if (type.GetTensorTypeAndShapeInfo().GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT ||
            outputCount(model, position) < static_cast<std::int64_t>(atLeast)) {
            refuse(std::string(what) + " (output " + std::to_string(position) + ") must hold at least " +
                   std::to_string(atLeast) + " floats");
        }
    };
    floatInput(first_, config.inputFftMagTensorIndex, binCount_, "the magnitude input");
    floatOutput(first_, config.inputEmbeddingTensorIndex, binCount_, "the enhanced magnitude");
    floatInput(second_, config.inputEmbeddingTensorIndex, frameSize_, "the frame input");
    floatOutput(second_, config.outputAudioTensorIndex, frameSize_, "the audio output");
    for (const auto& [states, submodel] :
         {std::pair{&config.submodel1States, &first_}, std::pair{&config.submodel2States, &second_}}) {
        for (const auto& [in, out] : *states) {
            floatInput(*submodel, in, 0, "a state");
            floatOutput(*submodel, out, static_cast<std::size_t>(submodel->counts[in]), "a state");
        }
    }
}

void KsAiNodeDtlnSpeechEnhancement::clearInput(Submodel& submodel, std::uint64_t position) {
    float* data = submodel.inputs[position].GetTensorMutableData<float>();
    std::fill_n(data, submodel.counts[position], 0.0f);
}

void KsAiNodeDtlnSpeechEnhancement::feedBackStates(Submodel& submodel, const std::vector<Ort::Value>& outputs,
                                                   const std::vector<std::pair<std::uint64_t, std::uint64_t>>& states) {
    // One state that is not finite would make every later run's output so: a submodel whose states went
    // wrong starts again from zeros instead.
    const bool sane =
        std::all_of(states.begin(), states.end(), [&](const std::pair<std::uint64_t, std::uint64_t>& state) {
            const float* values = outputs[state.second].GetTensorData<float>();
            return std::all_of(values, values + submodel.counts[state.first],
                               [](float value) { return std::abs(value) <= maxSaneState; });
        });
    for (const auto& [in, out] : states) {
        float* fedBack = submodel.inputs[in].GetTensorMutableData<float>();
        if (sane) {
            std::copy_n(outputs[out].GetTensorData<float>(), submodel.counts[in], fedBack);
        } else {
            std::fill_n(fedBack, submodel.counts[in], 0.0f);
        }
    }
    if (!sane && !stateResetLogged_) {
        stateResetLogged_ = true;
        core::EngineLog::queueWarning(
            "KsAiNodeDtlnSpeechEnhancement => a recurrent state is not finite or beyond 1e6; the submodel's states "
            "start again from zeros");
    }
}

void KsAiNodeDtlnSpeechEnhancement::process(KsAiDtlnContext& context) {
    context.audioRing().input().peek(frame_.data(), frameSize_);
    for (std::size_t i = 0; i < frameSize_; ++i) {
        frame_[i] *= window_[i];
    }
    const float* spectrum = fft_.forward(frame_);
    for (std::size_t k = 0; k < binCount_; ++k) {
        const float re = spectrum[2 * k];
        const float im = spectrum[2 * k + 1];
        magnitude_[k] = std::sqrt(re * re + im * im);
        phase_[k] = std::atan2(im, re);
    }
    std::copy_n(magnitude_.begin(), binCount_,
                first_.inputs[config_.inputFftMagTensorIndex].GetTensorMutableData<float>());
    const std::vector<Ort::Value>& firstOutputs = first_.model->run(first_.inputs);
    feedBackStates(first_, firstOutputs, config_.submodel1States);

    const float* enhanced = firstOutputs[config_.inputEmbeddingTensorIndex].GetTensorData<float>();
    for (std::size_t k = 0; k < binCount_; ++k) {
        spectrum_[2 * k] = std::cos(phase_[k]) * enhanced[k];
        spectrum_[2 * k + 1] = std::sin(phase_[k]) * enhanced[k];
    }
    // The transform does not scale: 1 / N makes the inverse undo the forward.
    const float* timeFrame = fft_.inverse(spectrum_.data());
    float* frameInput = second_.inputs[config_.inputEmbeddingTensorIndex].GetTensorMutableData<float>();
    const float scale = 1.0f / static_cast<float>(frameSize_);
    for (std::size_t i = 0; i < frameSize_; ++i) {
        frameInput[i] = timeFrame[i] * scale;
    }
    const std::vector<Ort::Value>& secondOutputs = second_.model->run(second_.inputs);
    feedBackStates(second_, secondOutputs, config_.submodel2States);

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
    clearInput(first_, config_.inputFftMagTensorIndex);
    for (const auto& state : config_.submodel1States) {
        clearInput(first_, state.first);
    }
    clearInput(second_, config_.inputEmbeddingTensorIndex);
    for (const auto& state : config_.submodel2States) {
        clearInput(second_, state.first);
    }
}

}  // namespace kestrane::ai

#include "kestrane/ai/KsAiEndToEndOnnxNode.hpp"

#include "kestrane/core/ContentPath.hpp"

#include <algorithm>

namespace kestrane::ai {
namespace {

constexpr const char* onnxNodeName = "KsAiEndToEndOnnxNode";

std::unique_ptr<OnnxModel> loadNetwork(const KsAiEndToEndContext& context, bool encrypted) {
    const std::string file =
        std::filesystem::path(context.config().model).replace_extension(encrypted ? "dat" : "onnx").string();
    return std::make_unique<OnnxModel>(core::resolveContentPath(context.modelFolder(), file), 1, encrypted);
}

// A target may carry a prefix up to its first ':'; the input it feeds is named by the rest.
std::string targetInputName(const std::string& target) {
    const std::size_t colon = target.find(':');
    return colon == std::string::npos ? target : target.substr(colon + 1);
}

}  // namespace

KsAiEndToEndOnnxNode::KsAiEndToEndOnnxNode(const KsAiEndToEndContext& context, bool encrypted)
    : KsAiNode(onnxNodeName),
      spectrumFrame_(context.config().spectrumBins, std::vector<float>(context.config().spectrumTimesteps, 0.0f)),
      phaseFrame_(context.config().spectrumBins, std::vector<float>(context.config().spectrumTimesteps, 0.0f)),
      model_(loadNetwork(context, encrypted), onnxNodeName) {
    const EndToEndConfig& config = context.config();
    melInputIndex_ = locateTensorIndex("input_mel", config.inputs);
    if (config.hasMaxSpeakerId) {
        speakerInputIndex_ = locateTensorIndex("speaker_id", config.inputs);
    }
    spectrumOutputIndex_ = locateTensorIndex("spec", config.outputs);
    phaseOutputIndex_ = locateTensorIndex("phase", config.outputs);
    for (const auto& [name, output] : config.outputs) {
        if (output.hasTarget) {
            const std::int64_t input = locateTensorIndex(targetInputName(output.target), config.inputs);
            statePairs_.emplace_back(static_cast<std::uint64_t>(input), static_cast<std::uint64_t>(output.index));
        }
    }
    checkAgainstModel(config);
}

void KsAiEndToEndOnnxNode::checkAgainstModel(const EndToEndConfig& config) const {
    // Negative positions wrap to sizes no network has, and are refused as such.
    const std::size_t frame = config.spectrumBins * config.spectrumTimesteps;
    model_.requireFloatInput(static_cast<std::uint64_t>(melInputIndex_), {config.numMels, true}, "the mel frame");
    if (config.hasMaxSpeakerId) {
        model_.requireInput(static_cast<std::uint64_t>(speakerInputIndex_), ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32, {1},
                            "the speaker");
    }
    model_.requireFloatOutput(static_cast<std::uint64_t>(spectrumOutputIndex_), {frame, true}, "the spectrum frame");
    model_.requireFloatOutput(static_cast<std::uint64_t>(phaseOutputIndex_), {frame, true}, "the phase frame");
    model_.requireStatePairs(statePairs_);
}

void KsAiEndToEndOnnxNode::process(KsAiEndToEndContext& context) {
    EndToEndConfig& config = context.config();
    const std::vector<float>& mel = context.melFrame();
    std::copy(mel.begin(), mel.end(), model_.floatInput(static_cast<std::uint64_t>(melInputIndex_)));
    if (config.hasMaxSpeakerId) {
        model_.intInput(static_cast<std::uint64_t>(speakerInputIndex_))[0] =
            config.speakerId.load(std::memory_order_relaxed);
    }
    const std::vector<Ort::Value>& outputs = model_.run();
    model_.feedBackStates(outputs, statePairs_);
    const std::size_t timesteps = config.spectrumTimesteps;
    const float* spectrum = outputs[static_cast<std::size_t>(spectrumOutputIndex_)].GetTensorData<float>();
    const float* phase = outputs[static_cast<std::size_t>(phaseOutputIndex_)].GetTensorData<float>();
    for (std::size_t i = 0; i < spectrumFrame_.size(); ++i) {
        std::copy_n(spectrum + i * timesteps, timesteps, spectrumFrame_[i].begin());
        std::copy_n(phase + i * timesteps, timesteps, phaseFrame_[i].begin());
    }
    context.spectrumHistory().push(spectrumFrame_);
    context.phaseHistory().push(phaseFrame_);
}

// The fed-back states start again from zero too, as at the first run: a reset leaves nothing of the runs
// before it (a warm-up frame, or output the node refused).
void KsAiEndToEndOnnxNode::reset(KsAiEndToEndContext& context) {
    context.spectrumHistory().reset();
    context.phaseHistory().reset();
    for (const auto& state : statePairs_) {
        model_.clearInput(state.first);
    }
}

}  // namespace kestrane::ai

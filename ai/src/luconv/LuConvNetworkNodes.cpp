#include "kestrane/ai/luconv/LuConvNetworkNodes.hpp"

#include "kestrane/core/EngineLog.hpp"
#include "kestrane/neural/BuiltInTables.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace kestrane::ai {
namespace {

constexpr std::int32_t decoderBuffer = 9;
constexpr std::int32_t harmonicBuffer = 4;
constexpr std::int32_t noiseBuffer = 5;
constexpr std::int32_t amplitudeScalar = 4;
constexpr std::int32_t phaseStepScalar = 5;
constexpr std::int32_t synthF0Scalar = 3;
constexpr std::int32_t blockSizeScalar = 11;
constexpr std::int32_t thresholdScalar = 19;
constexpr std::int32_t noiseDepthScalar = 25;
constexpr std::int32_t gateRing = 1;
constexpr std::size_t harmonicCount = 30;
constexpr std::size_t noiseBands = 65;
constexpr std::int32_t maxNoiseDepth = 64;

std::size_t synthBlockSize(LuConvContext& context) {
    const std::int32_t m = context.configScalars[blockSizeScalar].get<std::int32_t>();
    if (m < 1 || m > LuConvContext::maxHop) {
        throw std::runtime_error("LuConvNodeRunSynthNative => a block of " + std::to_string(m) +
                                 " samples is outside 1 to " + std::to_string(LuConvContext::maxHop));
    }
    const std::size_t block = static_cast<std::size_t>(m);
    if (context.featureBuffers[LuConvContext::outputBufferId].size() < block ||
        context.featureBuffers[harmonicBuffer].size() != harmonicCount ||
        context.featureBuffers[noiseBuffer].size() != noiseBands) {
        throw std::runtime_error("LuConvNodeRunSynthNative => feature buffers 4, 5 and 6 must hold 30, 65 and at "
                                 "least " + std::to_string(block) + " elements");
    }
    return block;
}

int noiseDepth(LuConvContext& context) {
    const std::int32_t depth = context.configScalars[noiseDepthScalar].get<std::int32_t>();
    if (depth < 0 || depth > maxNoiseDepth) {
        throw std::runtime_error("LuConvNodeRunSynthNative => a noise history of " + std::to_string(depth) +
                                 " blocks is outside 0 to " + std::to_string(maxNoiseDepth));
    }
    return depth;
}

bool outputsFinite(tflite::Interpreter& interpreter) {
    for (const std::int32_t index : interpreter.outputs()) {
        const tflite::Tensor& tensor = interpreter.tensor(static_cast<std::size_t>(index));
        if (tensor.type != tflite::ElementType::Float32 || tensor.data == nullptr) continue;
        const float* values = tensor.as<float>();
        for (std::size_t i = 0; i < tensor.elementCount; ++i) {
            if (!std::isfinite(values[i])) return false;
        }
    }
    return true;
}

bool sameSeed(float a, float b) { return std::isnan(a) || std::isnan(b) || a == b; }

}  // namespace

LuConvNodeRunEncoderDecoderFromConfig::LuConvNodeRunEncoderDecoderFromConfig(LuConvContext& context)
    : KsAiNode("tensorflow_encoder_decoder"),
      network_(context.fileHandler().buildInterpreter(context.config().modelFileName)) {
    bindTensors(context.config().bindings, context, *network_->interpreter());
    runInitializers(context);
}

void LuConvNodeRunEncoderDecoderFromConfig::runInitializers(LuConvContext& context) {
    for (const auto& writer : context.config().bindings.tensorWriters) {
        if (writer->isInitializer()) writer->write(context, *network_->interpreter());
    }
}

void LuConvNodeRunEncoderDecoderFromConfig::process(LuConvContext& context) {
    tflite::Interpreter& interpreter = *network_->interpreter();
    for (const auto& writer : context.config().bindings.tensorWriters) {
        if (!writer->isInitializer()) writer->write(context, interpreter);
    }
    const bool ran = interpreter.invoke();
    context.networkFailed = !ran || !outputsFinite(interpreter);
    if (context.networkFailed) {
        // The first failure of the voice is logged, through the log's queue: this may be the audio thread.
        if (context.failedRuns.fetch_add(1, std::memory_order_relaxed) == 0) {
            core::EngineLog::queueError(ran ? "LuConv voice: a run of the network gave an output that is not finite; "
                                              "its blocks pass the input through"
                                            : "LuConv voice: a run of the network failed; its blocks pass the input "
                                              "through");
        }
        // State fed back from a non-finite run would keep the network non-finite for good.
        runInitializers(context);
        return;
    }
    for (const auto& reader : context.config().bindings.tensorReaders) reader->read(context, interpreter);
}

LuConvNodeLastEncoderDecoderDenseLayer::LuConvNodeLastEncoderDecoderDenseLayer(LuConvContext& context)
    : KsAiNode("last_encoder_decoder_layer") {
    if (context.featureBuffers[harmonicBuffer].size() != harmonicCount ||
        context.featureBuffers[noiseBuffer].size() != noiseBands) {
        throw std::runtime_error("LuConvNodeLastEncoderDecoderDenseLayer => feature buffers 4 and 5 must hold 30 and "
                                 "65 elements");
    }
    const auto& weights = layers::lastEncoderDecoderDenseWeights();
    const auto& bias = layers::lastEncoderDecoderDenseBias();
    inputCount_ = weights.size();
    outputCount_ = bias.size();
    work_.assign(inputCount_ + outputCount_ * (inputCount_ + 1) + outputCount_, 0.0f);
    for (std::size_t o = 0; o < outputCount_; ++o) {
        float* run = work_.data() + inputCount_ + o * (inputCount_ + 1);
        run[0] = bias[o];
        for (std::size_t k = 0; k < inputCount_; ++k) run[1 + k] = weights[k][o];
    }
}

void LuConvNodeLastEncoderDecoderDenseLayer::process(LuConvContext& context) {
    const std::vector<float>& features = context.featureBuffers[decoderBuffer];
    std::copy_n(features.begin(), std::min(features.size(), inputCount_), work_.begin());
    float* outputs = work_.data() + inputCount_ + outputCount_ * (inputCount_ + 1);
    for (std::size_t o = 0; o < outputCount_; ++o) {
        const float* run = work_.data() + inputCount_ + o * (inputCount_ + 1);
        float acc = run[0];
        for (std::size_t k = 0; k < inputCount_; ++k) acc = std::fma(run[1 + k], work_[k], acc);
        outputs[o] = acc;
    }
    context.featureScalars[amplitudeScalar].set(outputs[0]);
    std::copy_n(outputs + 1, harmonicCount, context.featureBuffers[harmonicBuffer].begin());
    std::copy_n(outputs + 1 + harmonicCount, noiseBands, context.featureBuffers[noiseBuffer].begin());
    context.featureScalars[phaseStepScalar].set(outputs[outputCount_ - 1]);
}

LuConvNodeRunSynthNative::LuConvNodeRunSynthNative(LuConvContext& context, bool drawNoise)
    : KsAiNode("native_synth"),
      blockSize_(synthBlockSize(context)),
      harmonic_(harmonicCount, context.sampleRateInfo().modelOutputRate, blockSize_),
      noise_(static_cast<int>(blockSize_), static_cast<int>(noiseBands), 1, noiseDepth(context), 0, -5.0f, drawNoise,
             context.configScalars[LuConvContext::seedId].get<float>()),
      lastSeed_(context.configScalars[LuConvContext::seedId].get<float>()) {}

void LuConvNodeRunSynthNative::process(LuConvContext& context) {
    const float seed = context.configScalars[LuConvContext::seedId].get<float>();
    if (!sameSeed(seed, lastSeed_)) {
        noise_.reseed(seed);
        lastSeed_ = seed;
    }
    const float threshold = context.configScalars[thresholdScalar].get<float>();
    const float f0 = context.featureScalars[synthF0Scalar].get<float>();
    const float amplitudeRaw = context.featureScalars[amplitudeScalar].get<float>();
    const float phaseStep = context.featureScalars[phaseStepScalar].get<float>();
    const float gate = context.featureRings[gateRing].oldest();
    harmonic_.processFrame(f0, gate, amplitudeRaw, phaseStep, threshold, context.featureBuffers[harmonicBuffer]);
    const std::int32_t runCount = context.featureScalars[LuConvContext::runCounterId].get<std::int32_t>();
    noise_.process(context.featureBuffers[noiseBuffer].data(), runCount);
    if (context.networkFailed) {
        passInputThrough(context);
        return;
    }
    std::vector<float>& out = context.featureBuffers[LuConvContext::outputBufferId];
    const std::vector<float>& harmonic = harmonic_.output();
    const std::vector<float>& noise = noise_.output();
    for (std::size_t i = 0; i < blockSize_; ++i) out[i] = harmonic[i] + noise[i];
}

// The newest M samples of the input window, when input and output share a rate; silence otherwise.
void LuConvNodeRunSynthNative::passInputThrough(LuConvContext& context) {
    std::vector<float>& out = context.featureBuffers[LuConvContext::outputBufferId];
    std::fill_n(out.begin(), blockSize_, 0.0f);
    const SampleRateInfo& rates = context.sampleRateInfo();
    if (rates.modelInputRate != rates.modelOutputRate) return;
    const std::vector<float>& window = context.featureBuffers[0];
    const std::size_t count = std::min(window.size(), blockSize_);
    std::copy_n(window.end() - static_cast<std::ptrdiff_t>(count), count,
                out.begin() + static_cast<std::ptrdiff_t>(blockSize_ - count));
}

void LuConvNodeRunSynthNative::reset(LuConvContext&) {
    harmonic_.reset();
    noise_.reset();
}

}  // namespace kestrane::ai

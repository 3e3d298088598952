/*
 * Builds the state that the nodes of a Lumbra voice share: the checked configuration, the weights,
 * the sizes that follow from the model rate, and the buffers through which one node hands its
 * result to the next. A configuration with an unserved rate or frame offset ends construction with
 * an exception. The delay lines are rings that hold back pitch and confidence values by a number
 * of hops.
 */
#include "kestrane/ai/lumbra/LumbraContext.hpp"

#include "kestrane/ai/lumbra/LumbraFileHandler.hpp"
#include "kestrane/neural/AiNames.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace kestrane::ai {
namespace {

LumbraConfig servedConfig(const LumbraNodeSettings& settings) {
    LumbraConfig config = LumbraFileHandler(settings.modelPath).readConfig(settings.modelDescriptor);
    // Refused before the weights are read: the chain has no sizes for another rate.
    if (!isLumbraModelRate(config.sampleRate)) {
        throw std::runtime_error("LumbraContext => model sampling rate unsupported: " +
                                 std::to_string(config.sampleRate) + " Hz (24000 or 32000 Hz are served)");
    }
    // Both limits themselves are accepted; only values beyond them are refused.
    if (config.es < -lumbraMaxFrameOffset || config.es > lumbraMaxFrameOffset) {
        throw std::runtime_error("LumbraContext => frame offset es " + std::to_string(config.es) + " is outside " +
                                 std::to_string(-lumbraMaxFrameOffset) + " to " + std::to_string(lumbraMaxFrameOffset) +
                                 " hops");
    }
    return config;
}

std::vector<ParameterDescriptor> describedParameters() {
    std::vector<ParameterDescriptor> list;
    for (const names::VoiceParameter& parameter : names::lumbraParameters) {
        list.push_back({static_cast<std::int32_t>(parameter.kind), parameter.initial, parameter.minimum,
                        parameter.maximum, std::string(parameter.name), true});
    }
    return list;
}

}  // namespace

bool isLumbraModelRate(int modelRate) { return modelRate == 24000 || modelRate == 32000; }

// Anything but 24000 gets the 32000 set, so the rate has to pass isLumbraModelRate first. The hop
// is five milliseconds: 120 samples at 24000 Hz, 160 at 32000 Hz.
LumbraSizes lumbraSizes(int modelRate) {
    LumbraSizes s;
    s.hop = static_cast<int>(static_cast<float>(modelRate) * 0.005f);
    const bool low = modelRate == 24000;
    s.windowLength = low ? 1024 : 1440;
    s.fftSize = low ? 1024 : 2048;
    s.melBands = low ? 93 : 100;
    s.melMaximum = low ? 11666.0f : 15200.0f;
    return s;
}

// A capacity of 0 is raised to 1, which keeps the modulo in push from dividing by zero. The slots
// hold the given value, yet the line still counts as not full.
void LumbraDelayLine::resize(std::size_t capacity, float value) {
    values_.assign(std::max<std::size_t>(capacity, 1), value);
    write_ = 0;
    full_ = false;
}

void LumbraDelayLine::push(float value) {
    values_[write_] = value;
    write_ = (write_ + 1) % values_.size();
    // The flag sticks once the write position wraps: with three slots the third push returns
    // write_ to 0 and sets it.
    full_ = full_ || write_ == 0;
}

void LumbraDelayLine::clear() {
    std::fill(values_.begin(), values_.end(), 0.0f);
    write_ = 0;
    full_ = false;
}

// Members are initialised in the order of their declaration, whatever this list says, so config
// has to be declared ahead of sizes and rates_, and sizes ahead of the buffers measured by it. A
// non-zero adaptivePitch setting becomes 1, the value LumbraNodeAdaptivePitch tests for.
LumbraContext::LumbraContext(const LumbraNodeSettings& settings)
    : modelFolder(modelFolderPath(settings.modelPath)),
      modelName(settings.modelDescriptor),
      config(servedConfig(settings)),
      weights(LumbraFileHandler(settings.modelPath).readWeights(settings.modelDescriptor)),
      sizes(lumbraSizes(config.sampleRate)),
      neuralF0(settings.f0Estimator != 0),
      adaptivePitch(settings.adaptivePitch != 0 ? 1 : 0),
      pitchOffset(settings.initialTransposition),
      output(sizes.hop, 0.0f),
      melFrame(sizes.melBands, 0.0f),
      f0Encoding(sizes.f0Channels, 0.0f),
      f0ConfidenceEncoding(sizes.f0ConfidenceChannels, 0.0f),
      melEncoding(sizes.melEncoderChannels, 0.0f),
      rates_(bridgedSampleRates(settings.sampleRate, config.sampleRate, "LumbraContext")),
      descriptors_(describedParameters()),
      audioRing_(ringCapacity) {
    // One slot for now: LumbraLuConvStrategy resizes both lines once it knows the delay.
    f0Line.resize(1, 0.0f);
    confidenceLine.resize(1, 0.0f);
}

}  // namespace kestrane::ai

/*
 * Gathers what one loaded voice needs: its checked configuration, the frame sizes that follow from
 * it, the weights, the current parameter values and the working buffers. The configuration is read
 * and checked first, and sizes, sample rates and parameter descriptors are derived from it.
 * Unsupported models are refused with an exception, so a constructed context has a served version
 * and served rates.
 */
#include "kestrane/ai/dozudu3/KsAiDoZudu3Context.hpp"

#include "kestrane/ai/dozudu3/DoZudu3FileHandler.hpp"
#include "kestrane/neural/AiNames.hpp"

#include <stdexcept>
#include <string>

namespace kestrane::ai {
namespace {

bool isDoZudu3Rate(int rate) { return rate == 24000 || rate == 32000; }

[[noreturn]] void refuseVoice(const std::string& text) { throw std::runtime_error("KsAiDoZudu3Context => " + text); }

// Refused before anything is sized from it: the chain and the network have sizes only for these.
DoZudu3ModelConfig servedDoZudu3Config(const DoZudu3FileHandler& files, const std::string& descriptor) {
    // The limits tested here are relied on later: doZudu3Sizes knows only two input rates, and the
    // constructor picks the weight files by version.
    DoZudu3ModelConfig config = files.readConfig(descriptor);
    const DoZudu3ConfigSection& c = config.config;
    if (c.version < 0 || c.version > 4) {
        refuseVoice("model version " + std::to_string(c.version) + " unsupported (0 to 4 are served)");
    }
    if (!isDoZudu3Rate(c.esr) || !isDoZudu3Rate(c.dsr)) {
        refuseVoice("model sampling rates " + std::to_string(c.esr) + " and " + std::to_string(c.dsr) +
                    " Hz unsupported (24000 or 32000 Hz are served)");
    }
    if (c.speakerCount < 0 || c.speakerCount > doZudu3LargestSpeakers) {
        refuseVoice(std::to_string(c.speakerCount) + " speakers is outside 0 to " +
                    std::to_string(doZudu3LargestSpeakers));
    }
    return config;
}

// The ranges come from a fixed table, except that the highest speaker index depends on the model:
// 10 speakers give a maximum of 9.
std::vector<ParameterDescriptor> doZudu3Descriptors(int speakers) {
    std::vector<ParameterDescriptor> list;
    for (const names::VoiceParameter& parameter : names::doZudu3Parameters) {
        const bool speaker = parameter.kind == names::ParameterKind::speaker;
        list.push_back({static_cast<std::int32_t>(parameter.kind), parameter.initial, parameter.minimum,
                        speaker ? static_cast<float>(speakers - 1) : parameter.maximum, std::string(parameter.name),
                        true});
    }
    return list;
}

}  // namespace

// Hops last 5 ms: 120 samples at 24000 Hz and 160 at 32000 Hz. Any input rate other than 24000 is
// treated as 32000, which holds because the configuration was checked before. The output rate
// affects only outputHop.
DoZudu3Sizes doZudu3Sizes(int inputRate, int outputRate) {
    DoZudu3Sizes s;
    s.inputHop = static_cast<int>(static_cast<float>(inputRate) * 0.005f);
    s.outputHop = static_cast<int>(static_cast<float>(outputRate) * 0.005f);
    const bool low = inputRate == 24000;
    s.windowLength = low ? 1024 : 1440;
    s.fftSize = low ? 1024 : 2048;
    s.melBands = low ? 93 : 100;
    s.melMaximum = low ? 11666.0f : 15200.0f;
    return s;
}

// Members are initialised in the order the class declares them, whatever the order written here.
// config must therefore be declared before sizes, and both before the buffers, rates and
// descriptors that use them.
KsAiDoZudu3Context::KsAiDoZudu3Context(const DoZudu3NodeSettings& settings)
    : config(servedDoZudu3Config(DoZudu3FileHandler(settings.modelPath), settings.modelDescriptor)),
      sizes(doZudu3Sizes(config.config.esr, config.config.dsr)),
      weights(DoZudu3FileHandler(settings.modelPath).readWeights(settings.modelDescriptor)),
      speaker(settings.speaker),
      timbreScaling(settings.timbreScaling),
      pitchTransposition(settings.pitchTransposition),
      adaptiveF0(settings.adaptiveF0),
      modulateF0(settings.modulateF0),
      noiseF0(settings.noiseF0),
      quantiseF0(settings.quantiseF0),
      melFrame(sizes.melBands, 0.0f),
      mfccFrame(sizes.mfccBands, 0.0f),
      output(sizes.outputHop, 0.0f),
      rates_(bridgedSampleRates(settings.sampleRate, config.config.esr, "KsAiDoZudu3Context")),
      descriptors_(doZudu3Descriptors(config.config.speakerCount)),
      audioRing_(ringCapacity) {
    const DoZudu3FileHandler files(settings.modelPath);
    // Version 2 needs a vocoder's weights as well, versions 3 and 4 an encoder's; versions 0 and 1
    // do with the main weights.
    if (version() == 2) {
        vocoderWeights = files.readVocoderWeights();
    } else if (version() == 3 || version() == 4) {
        encoderWeights = files.readEncoderWeights();
    }
    // The network hears the input rate and speaks the output rate.
    rates_.modelOutputRate = config.config.dsr;
    // rates_ was set up from the input rate alone, so the ratio is worked out again for the
    // output: a host at 48000 Hz and a model at 24000 Hz give 2.
    rates_.outputRatio = static_cast<float>(rates_.hostOutputRate) / static_cast<float>(config.config.dsr);
}

}  // namespace kestrane::ai

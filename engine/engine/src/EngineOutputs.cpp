#include "kestrane/engine/EngineOutputs.hpp"

#include "kestrane/engine/AudioEngine.hpp"

#include <algorithm>

namespace kestrane::core {
namespace {

// Whether the soundboard still has to be mixed into this output. The monitor hears the soundboard only
// while it is enabled; the virtual microphone always carries it.
bool mixesSoundboard(AudioEngine& engine, EngineOutput output) {
    if (engine.processor().isSoundboardMixEnabled()) {
        return false;  // already in the processed block
    }
    return output == EngineOutput::streaming || engine.soundboard().isEnabled();
}

GainStage& gainOf(AudioEngine& engine, EngineOutput output) {
    return engine.gain(output == EngineOutput::monitor ? AudioEngine::Gain::monitor : AudioEngine::Gain::streaming);
}

// One or two channels: copied, mixed with the soundboard, scaled, in pieces of at most maxOutputPiece;
// then the whole output is metered.
void copyChannels(AudioEngine& engine, EngineOutput output, const float* const* sources, float* const* destinations,
                  std::size_t channels, std::size_t frames) {
    const bool mix = mixesSoundboard(engine, output);
    const GainStage& gain = gainOf(engine, output);
    SoundboardPort& soundboard = engine.soundboard();
    for (std::size_t done = 0; done < frames;) {
        const std::size_t piece = std::min(maxOutputPiece, frames - done);
        float* out[2] = {destinations[0] + done, channels == 2 ? destinations[1] + done : nullptr};
        for (std::size_t channel = 0; channel < channels; ++channel) {
            std::copy_n(sources[channel] + done, piece, out[channel]);
        }
        if (mix && channels == 1) {
            output == EngineOutput::monitor ? soundboard.mixIntoMonitor(out[0], piece)
                                            : soundboard.mixIntoStream(out[0], piece);
        } else if (mix) {
            output == EngineOutput::monitor ? soundboard.mixIntoMonitorStereo(out[0], out[1], piece)
                                            : soundboard.mixIntoStreamStereo(out[0], out[1], piece);
        }
        for (std::size_t channel = 0; channel < channels; ++channel) {
            gain.apply(out[channel], piece);
        }
        done += piece;
    }
    LevelMeter& meter = engine.meter(output == EngineOutput::monitor ? AudioEngine::Meter::monitorOutput
                                                                     : AudioEngine::Meter::streamingOutput);
    if (channels == 1) {
        meter.meter(destinations[0], frames);
    } else {
        meter.meter(destinations[0], destinations[1], frames);
    }
}

}  // namespace

void copyEngineOutput(AudioEngine& engine, EngineOutput output, const float* source, float* destination,
                      std::size_t frames) {
    copyChannels(engine, output, &source, &destination, 1, frames);
}

void copyEngineOutputStereo(AudioEngine& engine, EngineOutput output, const float* sourceLeft, const float* sourceRight,
                            float* left, float* right, std::size_t frames) {
    const float* sources[2] = {sourceLeft, sourceRight};
    float* destinations[2] = {left, right};
    copyChannels(engine, output, sources, destinations, 2, frames);
}

}  // namespace kestrane::core

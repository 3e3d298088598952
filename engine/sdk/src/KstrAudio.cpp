#include "KstrCalls.hpp"
#include "kestrane/core/EngineLog.hpp"
#include "kestrane/engine/EngineOutputs.hpp"
#include "kestrane/sdk/Kstr.hpp"

#include <algorithm>

using kestrane::core::AudioEngine;
using kestrane::core::EngineOutput;
using namespace kestrane::sdk;

namespace {

// Applies queued live edits to the current voice while no block runs. While blocks flow the audio thread
// applies them itself at every block, and taking the voice from it then would leave the block it met without
// one, a gap of silence in the voice (the processor gives such a block silence, never the raw microphone).
// Only what the audio thread must not do (destroy removed nodes) and the values held back are seen to then.
int updateVoiceGraph(AudioEngine& engine) {
    if (engine.loader().getCurrentGraph() == nullptr) {
        return KSTR_OK;  // no voice yet: nothing to edit
    }
    if (engine.processor().blocksRanSinceLastAsked()) {
        engine.loader().releaseRemovedNodes();
        engine.loader().flushHeldParameterValues();
        return KSTR_OK;
    }
    try {
        engine.loader().updateAudioEngine(engine.makeEnvironment());
    } catch (const kestrane::exceptions::AudioGraphException& error) {
        // The graph is in use (a block runs, a voice is being replaced): a normal state, and the next update
        // applies the edits.
        KstrLogger::instance().log(KstrLogger::debugLevel, std::string("Exception: ") + error.what());
    }
    return KSTR_OK;
}

// Splits the host buffer into pieces of at most the block size, read once, and processes them in place.
int processHostBuffer(float* left, float* right, std::uint8_t channels, int frames) {
    if (frames < 0) {
        return KSTR_NEGATIVE_FRAME_COUNT;
    }
    if (frames > 0 && (left == nullptr || (channels == 2 && right == nullptr))) {
        return KSTR_NULL_POINTER;
    }
    return callEngine(KSTR_PROCESSING_FAILED, [&](AudioEngine& engine) {
        if (frames == 0) {
            return updateVoiceGraph(engine);
        }
        const auto blockSize = static_cast<std::uint32_t>(engine.processor().getBlockSize());
        const auto total = static_cast<std::uint32_t>(frames);
        for (std::uint32_t done = 0; done < total;) {
            kestrane::core::AudioBuffer piece;
            piece.channelCount = channels;
            piece.frameCount = std::min(blockSize, total - done);
            piece.channels[0] = left + done;
            if (channels == 2) {
                piece.channels[1] = right + done;
            }
            engine.processor().processBuffer(piece, &engine);
            done += piece.frameCount;
        }
        return KSTR_OK;
    });
}

int copyOutput(EngineOutput output, const float* source, float* destination, int frames) {
    if (frames < 0) {
        return KSTR_NEGATIVE_FRAME_COUNT;
    }
    if (source == nullptr || destination == nullptr) {
        return KSTR_NULL_POINTER;
    }
    return callEngine(KSTR_PROCESSING_FAILED, [&](AudioEngine& engine) {
        copyEngineOutput(engine, output, source, destination, static_cast<std::size_t>(frames));
        return KSTR_OK;
    });
}

int copyOutputStereo(EngineOutput output, const float* sourceLeft, const float* sourceRight, float* left, float* right,
                     int frames) {
    if (frames < 0) {
        return KSTR_NEGATIVE_FRAME_COUNT;
    }
    if (sourceLeft == nullptr || sourceRight == nullptr || left == nullptr || right == nullptr) {
        return KSTR_NULL_POINTER;
    }
    return callEngine(KSTR_PROCESSING_FAILED, [&](AudioEngine& engine) {
        copyEngineOutputStereo(engine, output, sourceLeft, sourceRight, left, right, static_cast<std::size_t>(frames));
        return KSTR_OK;
    });
}

}  // namespace

extern "C" {

int kstrInit() {
    try {
        return KstrModule::instance().init();
    } catch (const std::exception& error) {
        KstrLogger::instance().logError(std::string("Exception: ") + error.what());
        return KSTR_INTERNAL_ERROR;
    }
}

int kstrDeinit() { return KstrModule::instance().deinit(); }

const char* kstrGetResultDescription(int code) { return describeResult(code); }

int kstrControl(int command, int value) {
    constexpr int engineLogging = 1;
    if (command != engineLogging) {
        return KSTR_INVALID_ARGUMENT;
    }
    KstrLogger::instance().setEnabled(value != 0);
    return KSTR_OK;
}

int kstrProcessMonoBuffer(float* samples, int frames) { return processHostBuffer(samples, nullptr, 1, frames); }

int kstrProcessStereoBuffer(float* left, float* right, int frames) { return processHostBuffer(left, right, 2, frames); }

int kstrGetMonitorAudioOutput(const float* processed, float* output, int frames) {
    return copyOutput(EngineOutput::monitor, processed, output, frames);
}

int kstrGetMonitorAudioStereoOutput(const float* processedLeft, const float* processedRight, float* outputLeft,
                                    float* outputRight, int frames) {
    return copyOutputStereo(EngineOutput::monitor, processedLeft, processedRight, outputLeft, outputRight, frames);
}

int kstrGetStreamingAudioOutput(const float* processed, float* output, int frames) {
    return copyOutput(EngineOutput::streaming, processed, output, frames);
}

int kstrGetStreamingAudioStereoOutput(const float* processedLeft, const float* processedRight, float* outputLeft,
                                      float* outputRight, int frames) {
    return copyOutputStereo(EngineOutput::streaming, processedLeft, processedRight, outputLeft, outputRight, frames);
}

int kstrUpdateAudioEngine() {
    return callEngine(KSTR_INTERNAL_ERROR, [](AudioEngine& engine) {
        engine.events().runDeferredCallbacks();
        engine.soundboard().purgeExpired();
        // Values held back while the value queue was full go in as soon as the audio thread made room.
        engine.loader().flushHeldParameterValues();
        // Nodes live edits removed are destroyed here, not on the audio thread.
        engine.loader().releaseRemovedNodes();
        // Lines the audio thread queued reach the log here rather than with the next ordinary line.
        kestrane::core::EngineLog::flushQueued();
        return KSTR_OK;
    });
}

}  // extern "C"

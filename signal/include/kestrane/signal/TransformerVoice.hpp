#pragma once

#include "kestrane/signal/Envelope.hpp"
#include "kestrane/signal/FrameCollection.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace kestrane::signal {

// What the owner of a transformer sets for one output voice. The timbre effect writes the pitch ratio, the
// frequency-warp curve and the levels; everything else keeps these values unless an owner changes it.
struct VoiceControls {
    VoiceControls();

    bool frameAttenuation = false;
    float pitchRatio = 1.0f;
    float derivedGainDb = 0.0f;  // recomputed per frame from the pitch ratio
    float timeStretch = 1.0f;
    LuTransRT::CEnvelope frequencyWarp;  // normalised frequency in, normalised frequency out; identity
    LuTransRT::CEnvelope equaliser;      // dB over normalised frequency; flat
    float outputDelaySeconds = 0.0f;
    bool pitchLock = false;
    bool harmonyFade = false;
    bool whisper = false;
    bool keepUnvoicedMagnitudes = true;
    float pitchSmoothing = 0.0f;
    float vibratoRate = 0.0f;
    float vibratoDepth = 0.0f;
    float tremoloDepth = 0.0f;
    float harmonicStretch = 1.0f;
    float harmonicShift = 0.0f;
    float evenHarmonicLevel = 1.0f;
    float scaleSnap = 0.0f;
    float scaleSelector = 0.0f;
    float levelDb = 0.0f;  // the voice is silent below -100
    float levelOffset = 0.0f;
    std::array<std::int32_t, 7> scaleDegrees{};
    int harmonyMode = 0;
    int fadeCounter = 0;
    float secondLevelDb = 0.0f;
    float pan = 0.5f;  // 0: channel 0 only, 1: channel 1 only
};

// Where a voice stands in the frame store and in time.
struct VoiceTrack {
    static constexpr int partialCapacity = 1000;

    LuTransRT::CSMSFrameCollection* outputFrames = nullptr;  // owned by the voice's region
    int currentSource = 0;                                   // -1 while the voice is silent
    int lastUsed = -1;
    double inputPosition = 0.0;                         // samples of input consumed
    double outputPosition = 0.0;                        // samples of output produced
    std::array<int, partialCapacity> sourcePartials{};  // the source partial of each output harmonic
    int outputPartialCount = 0;
    float vibratoPhase = 0.0f;
    int voicedRun = 0;
    int smoothingCount = 0;
    double smoothedPitch = 0.0;
    float targetPitchHz = 200.0f;
};

// The samples a voice has synthesised, waiting to be mixed into the output.
struct VoiceOutputRing {
    VoiceOutputRing(float latencySeconds, float sampleRate, float outputDelaySeconds);

    int capacity() const { return static_cast<int>(samples.size()); }

    int nextFrame = 0;  // the voice frame rendered next; -1 while the voice is silent
    // Sample numbers of the stream are 64-bit: 32 bits run out after about 12 hours at 48 kHz.
    std::int64_t writePosition = 0;  // centre of the last rendered grain; the mixer reads up to it
    float lastGrainPeriod = 0.0f;
    std::vector<float> samples;
    int grainStartIndex = 0;
    int savedGrainStartIndex = 0;
    std::int64_t grainStartPosition = 0;
    std::int64_t readPosition = 0;
};

}  // namespace kestrane::signal

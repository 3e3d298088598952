/*
 * Carries the host's settings to the engine: four volume gains, bypass, mute, the soundboard mix,
 * background sounds, the sample rate and two folders. The exported functions only name the
 * setting; the helpers above them do the work, with setters going through callEngine and getters
 * through readInto. Arguments that can be refused here are tested before the engine is involved,
 * so their codes do not depend on its state.
 */
#include "KstrCalls.hpp"
#include "kestrane/core/BackgroundSounds.hpp"
#include "kestrane/sdk/Kstr.hpp"

#include <cmath>

using kestrane::core::AudioEngine;
using Gain = kestrane::core::AudioEngine::Gain;
using namespace kestrane::sdk;

namespace {

// The switch is stored apart from the gain value, so turning a gain off and on again keeps its
// level.
int enableGain(Gain which, bool enabled) {
    return callEngine(KSTR_INTERNAL_ERROR, [&](AudioEngine& engine) {
        engine.gain(which).enabled.store(enabled);
        return KSTR_OK;
    });
}

int setGain(Gain which, float gain) {
    return callEngine(KSTR_INTERNAL_ERROR, [&](AudioEngine& engine) {
        // Goes through the gain's own setter instead of storing into its gain field, so whatever
        // the setter does with the value is not bypassed.
        engine.gain(which).setGain(gain);
        return KSTR_OK;
    });
}

// Reports the stored level whether or not the gain is enabled.
int getGain(Gain which, float* gain) {
    return readInto(gain, [&](AudioEngine& engine) { return engine.gain(which).gain.load(); });
}

// For setters with nothing to report: what apply returns is ignored, and the result is KSTR_OK
// once it has returned.
template <class Apply>
int applySetting(Apply&& apply) {
    return callEngine(KSTR_INTERNAL_ERROR, [&](AudioEngine& engine) {
        apply(engine);
        return KSTR_OK;
    });
}

int setPath(const char* pathUtf8, void (AudioEngine::*setter)(std::filesystem::path)) {
    if (pathUtf8 == nullptr) {
        return KSTR_NULL_POINTER;
    }
    // The cast to char8_t makes std::filesystem::path read the bytes as UTF-8. From plain char it
    // would use the platform's narrow encoding, which on Windows is usually a code page, and names
    // beyond ASCII would come out wrong.
    return applySetting([&](AudioEngine& engine) {
        (engine.*setter)(std::filesystem::path(reinterpret_cast<const char8_t*>(pathUtf8)));
    });
}

}  // namespace

extern "C" {

int kstrEnableInputVolumeGain(bool enabled) { return enableGain(Gain::input, enabled); }
int kstrSetInputVolumeGain(float gain) { return setGain(Gain::input, gain); }
int kstrGetInputVolumeGain(float* gain) { return getGain(Gain::input, gain); }
int kstrEnableMonitorVolumeGain(bool enabled) { return enableGain(Gain::monitor, enabled); }
int kstrSetMonitorVolumeGain(float gain) { return setGain(Gain::monitor, gain); }
int kstrGetMonitorVolumeGain(float* gain) { return getGain(Gain::monitor, gain); }
int kstrEnableStreamingVolumeGain(bool enabled) { return enableGain(Gain::streaming, enabled); }
int kstrSetStreamingVolumeGain(float gain) { return setGain(Gain::streaming, gain); }
int kstrGetStreamingVolumeGain(float* gain) { return getGain(Gain::streaming, gain); }
int kstrEnableVoiceChangerVolumeGain(bool enabled) { return enableGain(Gain::voiceChanger, enabled); }
int kstrSetVoiceChangerVolumeGain(float gain) { return setGain(Gain::voiceChanger, gain); }
int kstrGetVoiceChangerVolumeGain(float* gain) { return getGain(Gain::voiceChanger, gain); }

int kstrSetBypass(bool bypass) {
    return applySetting([&](AudioEngine& engine) { engine.processor().setBypass(bypass); });
}

int kstrGetBypass(bool* bypass) {
    return readInto(bypass, [](AudioEngine& engine) { return engine.processor().isBypassed(); });
}

int kstrSetMuteMic(bool mute) {
    return applySetting([&](AudioEngine& engine) { engine.processor().setMuted(mute); });
}

int kstrIsMicMuted(bool* muted) {
    return readInto(muted, [](AudioEngine& engine) { return engine.processor().isMuted(); });
}

int kstrEnableMixSoundboard(bool enabled) {
    return applySetting([&](AudioEngine& engine) { engine.processor().setSoundboardMixEnabled(enabled); });
}

int kstrEnableBackgroundSounds(bool enabled) {
    // The switch is global to the core and not a member of the engine, hence the unnamed argument.
    // KstrModule::init turns it on again, so a host that wants it off must say so after each init.
    return applySetting([&](AudioEngine&) { kestrane::core::setBackgroundSoundsEnabled(enabled); });
}

int kstrAreBackgroundSoundsEnabled(bool* enabled) {
    return readInto(enabled, [](AudioEngine&) { return kestrane::core::backgroundSoundsEnabled(); });
}

int kstrSetSampleRate(float sampleRate) {
    // Written as a negated comparison because every comparison with NaN is false: NaN, 0 and -1
    // all stop at the first test, infinity at the second, and 48000 passes both.
    if (!(sampleRate > 0.0f) || !std::isfinite(sampleRate)) {
        return KSTR_INVALID_ARGUMENT;
    }
    return applySetting([&](AudioEngine& engine) { engine.setSampleRate(sampleRate); });
}

int kstrSetTempPath(const char* pathUtf8) { return setPath(pathUtf8, &AudioEngine::setTempPath); }

int kstrSetContentPath(const char* pathUtf8) { return setPath(pathUtf8, &AudioEngine::setContentPath); }

}  // extern "C"

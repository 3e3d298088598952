/*
 * Carries the host's soundboard requests to the engine and the engine's play state events back to
 * the host. A request passes through onSound, which rejects a null id, runs it on the engine's
 * SoundboardPort and translates the answer with toCode. Events come the other way through
 * forwardPlayState, which finds the host's function in an atomic shared with
 * kstrSetSoundboardCallback.
 */
#include "KstrCalls.hpp"
#include "kestrane/sdk/Kstr.hpp"

#include <atomic>
#include <cstring>

using kestrane::core::AudioEngine;
using kestrane::core::SoundboardPort;
using namespace kestrane::sdk;

namespace {

int toCode(SoundboardPort::Result result) {
    switch (result) {
        case SoundboardPort::Result::ok: return KSTR_OK;
        case SoundboardPort::Result::unknownSound: return KSTR_SOUND_NOT_FOUND;
        // Leaves the switch for the return below, which also catches a value outside the
        // enumeration. Without a default label, compilers can warn when a new Result has no case.
        case SoundboardPort::Result::failed: break;
    }
    return KSTR_SOUNDBOARD_FAILED;
}

// Runs a request on the soundboard for a sound id.
template <class Request>
int onSound(const char* soundId, Request&& request) {
    if (soundId == nullptr) {
        return KSTR_NULL_POINTER;
    }
    return callEngine(KSTR_SOUNDBOARD_FAILED,
                      [&](AudioEngine& engine) { return toCode(request(engine.soundboard())); });
}

// The engine speaks C++ records; the host's callback takes the C one, so the engine calls this forwarder.
std::atomic<KstrPlayStateCallback> hostPlayStateCallback{nullptr};

void forwardPlayState(const kestrane::core::SoundStatusRecord* record) {
    KstrSoundStatus status{};
    status.state = record->state;
    // The copy below takes the whole id array, so both records must keep it at the same size; a
    // change to only one stops the build.
    static_assert(sizeof(status.soundId) == sizeof(record->soundId));
    std::memcpy(status.soundId, record->soundId, sizeof(status.soundId));
    // Loaded once into a local: with a second load for the call, a host clearing its callback in
    // between could make this call a null pointer.
    if (const KstrPlayStateCallback callback = hostPlayStateCallback.load(); callback != nullptr) {
        // The record lives on this function's stack, so the host must copy what it wants to keep
        // before its callback returns.
        callback(&status);
    }
}

}  // namespace

extern "C" {

int kstrPlaySound(const char* soundId, const char* pathUtf8, float volume, bool loop, bool muteVoice) {
    // onSound tests only the sound id, so the path needs its own test.
    if (pathUtf8 == nullptr) {
        return KSTR_NULL_POINTER;
    }
    return onSound(soundId, [&](SoundboardPort& soundboard) {
        return soundboard.play(soundId, pathUtf8, SoundboardPort::PlayOptions{volume, loop, muteVoice});
    });
}

int kstrPauseSound(const char* soundId) {
    return onSound(soundId, [&](SoundboardPort& soundboard) { return soundboard.pause(soundId); });
}

int kstrResumeSound(const char* soundId) {
    return onSound(soundId, [&](SoundboardPort& soundboard) { return soundboard.resume(soundId); });
}

int kstrStopSound(const char* soundId) {
    return onSound(soundId, [&](SoundboardPort& soundboard) { return soundboard.stop(soundId); });
}

int kstrSetSoundVolume(const char* soundId, float volume) {
    return onSound(soundId, [&](SoundboardPort& soundboard) { return soundboard.setVolume(soundId, volume); });
}

int kstrSetSoundboardCallback(KstrPlayStateCallback callback) {
    return callEngine(KSTR_INTERNAL_ERROR, [&](AudioEngine& engine) {
        // Stored before the forwarder is installed, so the first event forwarded already finds the
        // host's function. On clearing, a forwarder that loads the pointer after this store finds
        // null and does nothing.
        hostPlayStateCallback.store(callback);
        engine.events().setPlayStateCallback(callback != nullptr ? &forwardPlayState : nullptr);
        return KSTR_OK;
    });
}

}  // extern "C"

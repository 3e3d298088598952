/*
 * Passes the host's recording calls on to the engine's two recorders. Start, stop and clear go to
 * both, while a save goes to the one its accessor picks: the processed recorder for
 * kstrSaveRecording, the input recorder for kstrSaveCleanRecording.
 */
#include "KstrCalls.hpp"
#include "kestrane/sdk/Kstr.hpp"

using kestrane::core::AudioEngine;
using kestrane::core::VoiceRecorder;
using namespace kestrane::sdk;

namespace {

// Runs the same request on both recorders, the input recorder first.
int onBothRecorders(void (VoiceRecorder::*request)()) {
    return callEngine(KSTR_RECORDING_FAILED, [&](AudioEngine& engine) {
        (engine.inputRecorder().*request)();
        (engine.processedRecorder().*request)();
        return KSTR_OK;
    });
}

int save(const char* pathUtf8, VoiceRecorder& (AudioEngine::*recorder)()) {
    // Tested before callEngine, so a null path gives KSTR_NULL_POINTER whether or not an engine
    // exists.
    if (pathUtf8 == nullptr) {
        return KSTR_NULL_POINTER;
    }
    return callEngine(KSTR_RECORDING_SAVE_FAILED, [&](AudioEngine& engine) {
        (engine.*recorder)().save(pathUtf8);
        return KSTR_OK;
    });
}

}  // namespace

extern "C" {

int kstrStartRecording() { return onBothRecorders(&VoiceRecorder::start); }
int kstrStopRecording() { return onBothRecorders(&VoiceRecorder::stop); }
int kstrClearRecording() { return onBothRecorders(&VoiceRecorder::clear); }
int kstrSaveRecording(const char* pathUtf8) { return save(pathUtf8, &AudioEngine::processedRecorder); }
int kstrSaveCleanRecording(const char* pathUtf8) { return save(pathUtf8, &AudioEngine::inputRecorder); }

// The processed recorder answers for both, since the start and stop calls here address the pair.
int kstrIsRecording(bool* recording) {
    return readInto(recording, [](AudioEngine& engine) { return engine.processedRecorder().isRecording(); });
}

}  // extern "C"

#pragma once

// The flat engine interface: every function answers a result code (kestrane::sdk::KstrResult, 0 on
// success; kstrGetResultDescription gives its fixed text). Calls before kstrInit or after kstrDeinit
// answer KSTR_NOT_INITIALIZED; null pointers and negative frame counts are refused with their codes.

#include "kestrane/engine/EventHandler.hpp"

#include <cstdint>

extern "C" {

using KstrPlayStateCallback = kestrane::core::PlayStateCallback;
using KstrFeedbackCallback = kestrane::core::FeedbackCallback;
using KstrLevelCallback = kestrane::core::LevelCallback;

// ---- Life cycle ----
int kstrInit();
int kstrDeinit();
const char* kstrGetResultDescription(int code);
// Command 1: engine logging off (value 0) or on (any other value).
int kstrControl(int command, int value);

// ---- Audio path (the audio thread) ----
// A frame count of 0 processes nothing and applies queued live edits to the current voice instead.
int kstrProcessMonoBuffer(float* samples, int frames);
int kstrProcessStereoBuffer(float* left, float* right, int frames);
int kstrGetMonitorAudioOutput(const float* processed, float* output, int frames);
int kstrGetMonitorAudioStereoOutput(const float* processedLeft, const float* processedRight, float* outputLeft,
                                    float* outputRight, int frames);
int kstrGetStreamingAudioOutput(const float* processed, float* output, int frames);
int kstrGetStreamingAudioStereoOutput(const float* processedLeft, const float* processedRight, float* outputLeft,
                                      float* outputRight, int frames);

// ---- Periodic update (every 30 ms): runs the host callbacks the audio thread deferred ----
int kstrUpdateAudioEngine();

// ---- Gains, clamped to [0, 1] ----
int kstrEnableInputVolumeGain(bool enabled);
int kstrSetInputVolumeGain(float gain);
int kstrGetInputVolumeGain(float* gain);
int kstrEnableMonitorVolumeGain(bool enabled);
int kstrSetMonitorVolumeGain(float gain);
int kstrGetMonitorVolumeGain(float* gain);
int kstrEnableStreamingVolumeGain(bool enabled);
int kstrSetStreamingVolumeGain(float gain);
int kstrGetStreamingVolumeGain(float* gain);
int kstrEnableVoiceChangerVolumeGain(bool enabled);
int kstrSetVoiceChangerVolumeGain(float gain);
int kstrGetVoiceChangerVolumeGain(float* gain);

// ---- Switches and settings ----
int kstrSetBypass(bool bypass);
int kstrGetBypass(bool* bypass);
int kstrSetMuteMic(bool mute);
int kstrIsMicMuted(bool* muted);
int kstrEnableMixSoundboard(bool enabled);
int kstrSetSampleRate(float sampleRate);
int kstrSetTempPath(const char* pathUtf8);
int kstrSetContentPath(const char* pathUtf8);

// ---- Voice ----
// description: the voice document (XML or JSON, plain or base64), or a zip voice package in base64 whose
// entry "<assetId>.xml" is the document and whose other entries are the files the voice loads. key: the
// content service's key the voice was fetched with (not needed to load it).
int kstrLoadVoice(const char* assetId, const char* description, const char* key);
// Writes the name with its terminating zero; KSTR_BUFFER_TOO_SMALL when it does not fit.
int kstrGetCurrentVoiceName(char* buffer, int capacity);
// The JSON description of the voice's public parameters: its size with the terminating zero, then the text.
int kstrGetVoiceParametersSize(int* size);
int kstrGetVoiceParameters(char* buffer, int capacity);
int kstrGetVoiceParameter(const char* name, float* value);
int kstrSetVoiceParameter(const char* name, float value);
int kstrSetVoiceLevelCallback(KstrLevelCallback callback);

// ---- Soundboard ----
int kstrPlaySound(const char* soundId, const char* pathUtf8, float volume, bool loop, bool muteVoice);
int kstrPauseSound(const char* soundId);
int kstrResumeSound(const char* soundId);
int kstrStopSound(const char* soundId);
int kstrSetSoundVolume(const char* soundId, float volume);
int kstrSetSoundboardCallback(KstrPlayStateCallback callback);

// ---- Recording ----
int kstrStartRecording();
int kstrStopRecording();
// A save replaces an existing file only once the new one is complete and keeps its permission bits; a
// symbolic link is followed (the file it points to is replaced, the link stays).
int kstrSaveRecording(const char* pathUtf8);
int kstrSaveCleanRecording(const char* pathUtf8);
int kstrClearRecording();
int kstrIsRecording(bool* recording);

// ---- Feedback-loop detector ----
int kstrEnableFeedbackLoopDetector(bool enabled);
int kstrIsFeedbackLoopDetectorEnabled(bool* enabled);
int kstrSetFeedbackLoopDetectorCallback(KstrFeedbackCallback callback);

// ---- AI diagnostics (zero until AI voices run) ----
int kstrGetAiNodeOverruns(std::int64_t* count);
int kstrGetAiNodeDropouts(std::int64_t* count);
// Fills up to the capacities with the time stamps since the last voice load, oldest first.
int kstrGetAiNodeXrunTimestamps(std::uint64_t* overruns, int overrunCapacity, std::uint64_t* dropouts, int dropoutCapacity);
}

#pragma once

// The flat engine interface, in C: usable from C, C++ and a foreign-function host (ctypes, cffi) alike, so
// it names C types only and none of the engine's C++ headers. Every function answers a result code
// (KSTR_OK on success; kstrGetResultDescription gives its fixed text). Calls before kstrInit or after
// kstrDeinit answer KSTR_NOT_INITIALIZED; null pointers and negative frame counts are refused with their
// codes. The shared library libkestrane exports these functions and nothing else.

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The result codes.
static const int KSTR_OK = 0;
static const int KSTR_NOT_INITIALIZED = -1;
static const int KSTR_ALREADY_INITIALIZED = -2;
static const int KSTR_NULL_POINTER = -3;
static const int KSTR_NEGATIVE_FRAME_COUNT = -4;
static const int KSTR_INVALID_ARGUMENT = -5;
static const int KSTR_PROCESSING_FAILED = -6;
static const int KSTR_BUFFER_TOO_SMALL = -7;
static const int KSTR_INTERNAL_ERROR = -8;
static const int KSTR_VOICE_LOAD_FAILED = -10;
static const int KSTR_SOUND_NOT_FOUND = -21;
static const int KSTR_SOUNDBOARD_FAILED = -22;
static const int KSTR_RECORDING_FAILED = -30;
static const int KSTR_RECORDING_SAVE_FAILED = -31;
static const int KSTR_PARAMETER_NOT_EXPOSED = -92;

// What the host hears about a sound: its new play state and its id, cut to 254 characters.
typedef struct KstrSoundStatus {
    int32_t state;
    char soundId[255];
} KstrSoundStatus;

// What the feedback-loop detector measured when it declared a loop.
typedef struct KstrFeedbackMetrics {
    float feedbackFrequency;
    float feedbackCacheMeanValue;
    float feedbackCacheStdValue;
    float rmsLevel;
    int32_t fftSize;
    int32_t sampleRate;
    uint64_t currentFrameSize;
    bool hasPAPR;
    float feedbackFreqPAPR;
    bool hasPHPR;
    float feedbackFreqPHPR;
    float maxPAPR;
    float maxPHPR;
    float feedbackThreshold;
} KstrFeedbackMetrics;

// A feedback loop started (active, with the measurements) or ended (all zero).
typedef struct KstrFeedbackEvent {
    bool isAcousticFeedbackActive;
    KstrFeedbackMetrics metrics;
} KstrFeedbackEvent;

// Host callbacks run on the thread that calls kstrUpdateAudioEngine, never on the audio thread.
typedef void (*KstrPlayStateCallback)(const KstrSoundStatus* status);
typedef void (*KstrFeedbackCallback)(KstrFeedbackEvent event);
typedef void (*KstrLevelCallback)(int32_t levelChange);

// ---- Life cycle ----
int kstrInit(void);
int kstrDeinit(void);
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
int kstrUpdateAudioEngine(void);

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
// Where the soundboard is mixed: beneath the processed voice (on) or into the outputs only (off).
int kstrEnableMixSoundboard(bool enabled);
// The sounds a voice plays beneath itself (its sound-file, sampler and playlist nodes): off, they play on
// unheard. On at every kstrInit.
int kstrEnableBackgroundSounds(bool enabled);
int kstrAreBackgroundSoundsEnabled(bool* enabled);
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
int kstrStartRecording(void);
int kstrStopRecording(void);
// A save replaces an existing file only once the new one is complete and keeps its permission bits; a
// symbolic link is followed (the file it points to is replaced, the link stays).
int kstrSaveRecording(const char* pathUtf8);
int kstrSaveCleanRecording(const char* pathUtf8);
int kstrClearRecording(void);
int kstrIsRecording(bool* recording);

// ---- Feedback-loop detector ----
int kstrEnableFeedbackLoopDetector(bool enabled);
int kstrIsFeedbackLoopDetectorEnabled(bool* enabled);
int kstrSetFeedbackLoopDetectorCallback(KstrFeedbackCallback callback);

// ---- AI diagnostics (zero until AI voices run) ----
int kstrGetAiNodeOverruns(int64_t* count);
int kstrGetAiNodeDropouts(int64_t* count);
// Fills up to the capacities with the time stamps since the last voice load, oldest first.
int kstrGetAiNodeXrunTimestamps(uint64_t* overruns, int overrunCapacity, uint64_t* dropouts, int dropoutCapacity);

#ifdef __cplusplus
}
#endif

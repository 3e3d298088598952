// The engine interface driven from C through the shared library, as a host written in C (or a ctypes or cffi
// host, which sees the same symbols and types) drives it. Exits non-zero at the first check that fails.
#include "kestrane/sdk/Kstr.hpp"

#include <math.h>
#include <stdio.h>
#include <string.h>

// CHECK adds to this count and lets the run go on, so one run can report several failures; main
// turns a count above zero into exit status 1.
static int failures = 0;

// The do/while (0) makes the macro one statement that takes a semicolon, so it also fits an if
// without braces. The condition is evaluated once, which matters because most conditions here are
// calls that change the engine.
#define CHECK(condition)                                                            \
    do {                                                                            \
        if (!(condition)) {                                                         \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                             \
        }                                                                           \
    } while (0)

static const char* const voice =
    "{\"voice\": {"
    "\"parameters\": {\"items\": [{\"type\": \"FAudioParameter\", \"attributes\": "
    "{\"ID\": \"Size\", \"input\": 512, \"min\": 8, \"max\": 2048, \"exposed\": 1}}]},"
    "\"graph\": {\"items\": [{\"type\": \"FAudioNodeTubeFFT\", \"attributes\": {\"ID\": \"spectral\", \"fftSize\": "
    "\"@Size\"}}]}"
    "}}";

// The callbacks do nothing: they are here so that plain C functions of these three types are
// compiled and registered.
static void onPlayState(const KstrSoundStatus* status) { (void)status; }
static void onFeedback(KstrFeedbackEvent event) { (void)event; }
static void onLevel(int32_t levelChange) { (void)levelChange; }

int main(void) {
    float block[256];
    // This has to come before kstrInit, as the refusal for want of an engine is what is checked;
    // block holds no values yet.
    CHECK(kstrProcessMonoBuffer(block, 256) == KSTR_NOT_INITIALIZED);
    CHECK(strcmp(kstrGetResultDescription(KSTR_NOT_INITIALIZED), "The engine interface is not initialised") == 0);

    CHECK(kstrInit() == KSTR_OK);
    CHECK(kstrInit() == KSTR_ALREADY_INITIALIZED);
    CHECK(kstrControl(1, 0) == KSTR_OK);
    CHECK(kstrSetSoundboardCallback(onPlayState) == KSTR_OK);
    CHECK(kstrSetFeedbackLoopDetectorCallback(onFeedback) == KSTR_OK);
    CHECK(kstrSetVoiceLevelCallback(onLevel) == KSTR_OK);

    CHECK(kstrLoadVoice("spectral", voice, "") == KSTR_OK);
    char name[16];
    // "spectral" takes 9 bytes with its terminator, so 16 are enough and the 3 of the next check
    // are not.
    CHECK(kstrGetCurrentVoiceName(name, (int)sizeof(name)) == KSTR_OK && strcmp(name, "spectral") == 0);
    CHECK(kstrGetCurrentVoiceName(name, 3) == KSTR_BUFFER_TOO_SMALL);
    // A value set between blocks reaches the voice with the next block.
    float size = 0.0f;
    CHECK(kstrSetVoiceParameter("Size", 1024.0f) == KSTR_OK);
    memset(block, 0, sizeof(block));
    CHECK(kstrProcessMonoBuffer(block, 256) == KSTR_OK);
    // 1024 lies within the declared 8 to 2048 and is exact as a float, so == is a fair comparison.
    CHECK(kstrGetVoiceParameter("Size", &size) == KSTR_OK && size == 1024.0f);
    CHECK(kstrGetVoiceParameter("Size", NULL) == KSTR_NULL_POINTER);

    // Bypassed, the input gain alone acts: every sample comes back halved.
    CHECK(kstrSetBypass(true) == KSTR_OK);
    CHECK(kstrEnableInputVolumeGain(true) == KSTR_OK);
    CHECK(kstrSetInputVolumeGain(0.5f) == KSTR_OK);
    for (int i = 0; i < 256; ++i) {
        block[i] = 0.5f * sinf(0.05f * (float)i);
    }
    CHECK(kstrProcessMonoBuffer(block, 256) == KSTR_OK);
    for (int i = 0; i < 256; ++i) {
        // Halving a float of this size is exact, so no tolerance is needed. The plain if comes
        // first so that a wrong gain is reported once and not for up to 256 samples.
        if (block[i] != 0.25f * sinf(0.05f * (float)i)) {
            CHECK(block[i] == 0.25f * sinf(0.05f * (float)i));
            break;
        }
    }
    CHECK(kstrProcessMonoBuffer(block, -1) == KSTR_NEGATIVE_FRAME_COUNT);
    // Starting at -1 shows that the zero was written by the call.
    int64_t overruns = -1;
    CHECK(kstrGetAiNodeOverruns(&overruns) == KSTR_OK && overruns == 0);
    CHECK(kstrUpdateAudioEngine() == KSTR_OK);

    CHECK(kstrDeinit() == KSTR_OK);
    CHECK(kstrDeinit() == KSTR_NOT_INITIALIZED);
    if (failures == 0) {
        printf("the engine interface works from C\n");
    }
    return failures == 0 ? 0 : 1;
}

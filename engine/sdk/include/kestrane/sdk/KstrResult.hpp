#pragma once

#include "kestrane/sdk/Kstr.hpp"

namespace kestrane::sdk {

// The result codes of Kstr.hpp, also under this namespace for C++ callers.
using ::KSTR_ALREADY_INITIALIZED;
using ::KSTR_BUFFER_TOO_SMALL;
using ::KSTR_INTERNAL_ERROR;
using ::KSTR_INVALID_ARGUMENT;
using ::KSTR_NEGATIVE_FRAME_COUNT;
using ::KSTR_NOT_INITIALIZED;
using ::KSTR_NULL_POINTER;
using ::KSTR_OK;
using ::KSTR_PARAMETER_NOT_EXPOSED;
using ::KSTR_PROCESSING_FAILED;
using ::KSTR_RECORDING_FAILED;
using ::KSTR_RECORDING_SAVE_FAILED;
using ::KSTR_SOUND_NOT_FOUND;
using ::KSTR_SOUNDBOARD_FAILED;
using ::KSTR_VOICE_LOAD_FAILED;

// The fixed description of a result code (above); "Unknown result code" for any other
// number.
const char* describeResult(int code);

}  // namespace kestrane::sdk

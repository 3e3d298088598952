#pragma once

namespace kestrane::sdk {

// Every kstr function answers one of these; 0 is success.
inline constexpr int KSTR_OK = 0;
inline constexpr int KSTR_NOT_INITIALIZED = -1;
inline constexpr int KSTR_ALREADY_INITIALIZED = -2;
inline constexpr int KSTR_NULL_POINTER = -3;
inline constexpr int KSTR_NEGATIVE_FRAME_COUNT = -4;
inline constexpr int KSTR_INVALID_ARGUMENT = -5;
inline constexpr int KSTR_PROCESSING_FAILED = -6;
inline constexpr int KSTR_BUFFER_TOO_SMALL = -7;
inline constexpr int KSTR_INTERNAL_ERROR = -8;
inline constexpr int KSTR_VOICE_LOAD_FAILED = -10;
inline constexpr int KSTR_SOUND_NOT_FOUND = -21;
inline constexpr int KSTR_SOUNDBOARD_FAILED = -22;
inline constexpr int KSTR_RECORDING_FAILED = -30;
inline constexpr int KSTR_RECORDING_SAVE_FAILED = -31;
inline constexpr int KSTR_PARAMETER_NOT_EXPOSED = -92;

// The fixed description of a code; "Unknown result code" for any other number.
const char* describeResult(int code);

}  // namespace kestrane::sdk

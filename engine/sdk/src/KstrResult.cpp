/*
 * Turns a result code into English text by searching a fixed table from the front.
 */
#include "kestrane/sdk/KstrResult.hpp"

#include <array>
#include <utility>

namespace kestrane::sdk {
namespace {

// The array's length is written out: one entry too many does not compile, while one too few leaves
// a last pair of code 0 and a null text. A new code needs its line here and a higher count.
constexpr std::array<std::pair<int, const char*>, 15> descriptions{
    std::pair{KSTR_OK, "Success"},
    std::pair{KSTR_NOT_INITIALIZED, "The engine interface is not initialised"},
    std::pair{KSTR_ALREADY_INITIALIZED, "The engine interface is already initialised"},
    std::pair{KSTR_NULL_POINTER, "A required pointer is null"},
    std::pair{KSTR_NEGATIVE_FRAME_COUNT, "The frame count is negative"},
    std::pair{KSTR_INVALID_ARGUMENT, "An argument is out of range"},
    std::pair{KSTR_PROCESSING_FAILED, "Processing the audio buffer failed"},
    std::pair{KSTR_BUFFER_TOO_SMALL, "The buffer is too small for the result"},
    std::pair{KSTR_INTERNAL_ERROR, "Internal engine error"},
    std::pair{KSTR_VOICE_LOAD_FAILED, "The voice could not be loaded"},
    std::pair{KSTR_SOUND_NOT_FOUND, "No sound of that id"},
    std::pair{KSTR_SOUNDBOARD_FAILED, "The soundboard could not carry out the request"},
    std::pair{KSTR_RECORDING_FAILED, "The recording request failed"},
    std::pair{KSTR_RECORDING_SAVE_FAILED, "The recording could not be saved"},
    std::pair{KSTR_PARAMETER_NOT_EXPOSED, "The voice exposes no parameter of that name"},
};

}  // namespace

// The text is a string literal: it stays valid for the whole run, and the caller must not free it.
const char* describeResult(int code) {
    for (const auto& [known, text] : descriptions) {
        if (known == code) {
            return text;
        }
    }
    // A code outside the table still gets a text, so callers can print the result without a null
    // test.
    return "Unknown result code";
}

}  // namespace kestrane::sdk

/*
 * Resamples blocks of float frames through one libsamplerate converter and turns failures into an
 * incorrect-format exception. The constructor creates the converter after checking its arguments,
 * process() runs one block per call, and state_ carries the filter history from call to call, so
 * the blocks of a stream must arrive in order.
 */
#include "kestrane/dsp/VResamplerLibsamplerate.hpp"

#include "kestrane/core/Exceptions.hpp"

#include <samplerate.h>

#include <string>

namespace kestrane::dsp {

namespace {

[[noreturn]] void raiseConversionError(const char* what, const std::string& detail) {
    exceptions::raiseIncorrectFormat("VResamplerLibsamplerate: ", what, ": ", detail, "");
}

[[noreturn]] void raiseConversionError(const char* what, int error) {
    // src_strerror returns null for a code it does not know, and a std::string cannot be built
    // from null.
    const char* text = src_strerror(error);
    raiseConversionError(what, text != nullptr ? text : "unknown error");
}

void checkRatio(double ratio) {
    if (!src_is_valid_ratio(ratio)) {
        raiseConversionError("ratio out of range", std::to_string(ratio));
    }
}

}  // namespace

VResamplerLibsamplerate::VResamplerLibsamplerate(int channels, double ratio) : channels_(channels) {
    if (channels < 1) {
        raiseConversionError("channel count below 1", std::to_string(channels));
    }
    checkRatio(ratio);
    int error = 0;
    state_ = src_new(SRC_SINC_MEDIUM_QUALITY, channels, &error);
    if (state_ == nullptr) {
        raiseConversionError("cannot create the converter", error);
    }
}

VResamplerLibsamplerate::~VResamplerLibsamplerate() { src_delete(state_); }

std::size_t VResamplerLibsamplerate::process(const float* input, std::size_t inputFrames, float* output,
                                             std::size_t outputCapacity, double ratio, bool endOfInput) {
    checkRatio(ratio);
    SRC_DATA data{};
    data.data_in = input;
    data.data_out = output;
    // libsamplerate counts frames, not floats: with 2 channels, 512 frames mean 1024 values in the
    // buffer.
    data.input_frames = static_cast<long>(inputFrames);
    data.output_frames = static_cast<long>(outputCapacity);
    data.end_of_input = endOfInput ? 1 : 0;
    data.src_ratio = ratio;
    if (const int error = src_process(state_, &data); error != 0) {
        raiseConversionError("conversion failed", error);
    }
    return static_cast<std::size_t>(data.output_frames_gen);
}

}  // namespace kestrane::dsp

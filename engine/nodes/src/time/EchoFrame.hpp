#pragma once

#include "kestrane/dsp/SampleSanitizer.hpp"

#include <algorithm>

namespace kestrane::core::nodes::echo {

// One frame of an echo: the delayed sample goes back into the line under the feedback and is added to the
// input under the echo level, both limited to [-1, 1]. The sums are taken in the precision of `delayed`:
// float for a single read position, double for a blend of two. An input that is not finite enters the line
// as silence, or it would come back at every repeat for good.
template <class Delayed>
float echoFrame(float input, Delayed delayed, float feedback, float echoLevel, float& lineSlot) {
    input = dsp::sanitizedSample(input, dsp::loudestSaneSample);
    lineSlot = static_cast<float>(std::clamp<Delayed>(input + delayed * feedback, -1, 1));
    return std::clamp(static_cast<float>(input + delayed * echoLevel), -1.0f, 1.0f);
}

}  // namespace kestrane::core::nodes::echo

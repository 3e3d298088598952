#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <utility>

namespace kestrane::signal::parameters {

// One envelope parameter's configuration and the points (or table entries, x being the index) it starts with.
struct EnvelopeDefaults {
    int index;
    std::uint8_t form;
    std::uint8_t valueKind;
    std::uint8_t interpolation;
    float minimum;
    float maximum;
    float defaultValue;
    std::initializer_list<std::pair<double, float>> initialPoints = {};
    bool untouchedAfterPoints = false;
};

enum class ScalarRule : std::uint8_t {
    frameRate,  // clamped to [0.1, 12000], then a whole number of samples per frame at the sample rate
    clampedFloat,
    clampedInteger,   // clamped, then truncated
    unsignedInteger,  // truncated, no clamp, reported as an unsigned 32-bit number
    nonNegativeInteger,
    boolean,          // true when above 0
    byteWithCeiling,  // at or above `maximum` + 1 gives `maximum`, else max(v, 0) truncated
};

struct ScalarDefaults {
    int index;
    ScalarRule rule;
    float minimum;
    float maximum;
    double defaultValue;
    int setResult = 0;
};

std::span<const EnvelopeDefaults> commonEnvelopes();
std::span<const EnvelopeDefaults> pitchRuntimeEnvelopes();
std::span<const ScalarDefaults> commonScalars();
std::span<const ScalarDefaults> pitchRuntimeScalars();

}  // namespace kestrane::signal::parameters

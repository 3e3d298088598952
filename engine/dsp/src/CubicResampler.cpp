#include "kestrane/dsp/CubicResampler.hpp"

#include <algorithm>
#include <cassert>

namespace kestrane::dsp {
namespace {

// The interpolation reads one sample before the read position and two after it.
constexpr std::size_t samplesBefore = 1;
constexpr std::size_t samplesAfter = 2;

float catmullRom(const float* at, float t) {
    const float previous = at[-1];
    const float current = at[0];
    const float next = at[1];
    const float afterNext = at[2];
    const float a = 0.5f * (afterNext - previous) + 1.5f * (current - next);
    const float b = previous - 2.5f * current + 2.0f * next - 0.5f * afterNext;
    const float c = 0.5f * (next - previous);
    return ((a * t + b) * t + c) * t + current;
}

}  // namespace

CubicResampler::CubicResampler(std::size_t capacity) : buffer_(std::max<std::size_t>(capacity, 8)) { clear(); }

void CubicResampler::clear() {
    // One silent sample stands before the stream, so its first sample is the first one played.
    std::fill(buffer_.begin(), buffer_.end(), 0.0f);
    filled_ = samplesBefore;
    index_ = samplesBefore;
    fraction_ = 0.0;
}

std::span<float> CubicResampler::space() {
    // Keep only what the next interpolation still reads; the rest has been played.
    const std::size_t played = std::min(index_, filled_) - samplesBefore;
    if (played > 0) {
        std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(played),
                  buffer_.begin() + static_cast<std::ptrdiff_t>(filled_), buffer_.begin());
        filled_ -= played;
        index_ -= played;
    }
    return {buffer_.data() + filled_, buffer_.size() - filled_};
}

void CubicResampler::commit(std::size_t count) {
    assert(count <= buffer_.size() - filled_);
    filled_ += count;
}

std::size_t CubicResampler::render(float* output, std::size_t maxCount, double step) {
    assert(step > 0.0);
    // Locals, not members: writes through `output` could otherwise alias them and force a reload per sample.
    const float* samples = buffer_.data();
    std::size_t index = index_;
    double fraction = fraction_;
    std::size_t written = 0;
    while (written < maxCount && index + samplesAfter < filled_) {
        output[written++] = catmullRom(samples + index, static_cast<float>(fraction));
        fraction += step;
        const auto wholeSamples = static_cast<std::size_t>(fraction);  // fraction >= 0: truncation is the floor
        index += wholeSamples;
        fraction -= static_cast<double>(wholeSamples);
    }
    index_ = index;
    fraction_ = fraction;
    return written;
}

}  // namespace kestrane::dsp

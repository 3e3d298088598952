#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace kestrane::dsp {

// Reads a stream of samples at a variable speed with Catmull-Rom (cubic Hermite) interpolation: each output
// sample advances the read position by `step` input samples, so a step of 2 plays an octave up in half the
// time. Input is written into space() and committed; the read position and the last samples it needs stay
// across calls, so the stream may arrive and leave in pieces of any size and the step may change between
// calls. All memory is taken at construction; there is no anti-alias filter (steps above 1 alias).
class CubicResampler {
public:
    // `capacity` bounds how many input samples can wait at once (at least 8).
    explicit CubicResampler(std::size_t capacity);

    // Free room for new input; fill a prefix and commit() how much of it was written.
    std::span<float> space();
    void commit(std::size_t count);

    // Writes up to `maxCount` samples, `step` (> 0) input samples apart, and answers how many: fewer when
    // the waiting input runs out.
    std::size_t render(float* output, std::size_t maxCount, double step);

    // Forgets the waiting input and the read position, as if freshly made.
    void clear();

private:
    std::vector<float> buffer_;
    std::size_t filled_ = 0;
    // The next output sample lies `fraction_` (0 .. 1) past buffer_[index_]. Kept apart so that moving the
    // buffer's contents never changes how the position rounds.
    std::size_t index_ = 0;
    double fraction_ = 0.0;
};

}  // namespace kestrane::dsp

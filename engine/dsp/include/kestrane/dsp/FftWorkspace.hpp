#pragma once

#include "kestrane/core/AlignedBuffer.hpp"

#include <algorithm>
#include <complex>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kestrane::core {

// What both FFT wrappers hold: the plans made ready per length, the current length, and the input,
// spectrum and output buffers, 64-byte aligned and grown only when a larger length is prepared.
template <class Sample, class Plans>
class FftWorkspace {
public:
    using LengthRule = bool (*)(int length) noexcept;
    using PlanSource = const Plans& (*)(int length);

    FftWorkspace(const char* transformName, LengthRule accepts, PlanSource plansFor)
        : transformName_(transformName), accepts_(accepts), plansFor_(plansFor) {}

    // Plans for length and room for its buffers; the current length stays. Throws std::invalid_argument
    // for a length the transform does not take.
    void prepare(int length) {
        if (!accepts_(length)) {
            throw std::invalid_argument(std::string("The ") + transformName_ + " FFT does not take a length of " +
                                        std::to_string(length));
        }
        if (findPrepared(length) == nullptr) {
            prepared_.emplace_back(length, &plansFor_(length));
        }
        const auto count = static_cast<std::size_t>(length);
        input_.reserve(count);
        output_.reserve(count);
        spectrum_.reserve(count);
    }

    // Switches to length and zeroes the buffers (N values each, the spectrum N complex values); returns
    // the input buffer. Neither plans nor allocates for a prepared length.
    std::span<Sample> init(int length) {
        prepare(length);
        plans_ = findPrepared(length);
        length_ = length;
        const auto count = static_cast<std::size_t>(length);
        spectrum_.assignZeros(count);
        output_.assignZeros(count);
        input_.assignZeros(count);
        return input_.span();
    }

    // The first N values of frame into the input buffer, zeros for missing ones; nothing when frame is
    // the input buffer itself.
    Sample* loadInput(std::span<const Sample> frame) {
        Sample* const input = input_.data();
        if (frame.data() != input) {
            const std::size_t copied = std::min(frame.size(), input_.size());
            std::copy_n(frame.data(), copied, input);
            std::fill(input + copied, input + input_.size(), Sample{});
        }
        return input;
    }

    const Plans& plans() const noexcept { return *plans_; }
    int length() const noexcept { return length_; }
    Sample* output() noexcept { return output_.data(); }
    std::complex<float>* spectrum() noexcept { return spectrum_.data(); }
    std::span<const std::complex<float>> spectrum() const noexcept { return spectrum_.span(); }
    float* spectrumFloats() noexcept { return reinterpret_cast<float*>(spectrum_.data()); }

private:
    const Plans* findPrepared(int length) const noexcept {
        for (const auto& [preparedLength, plans] : prepared_) {
            if (preparedLength == length) {
                return plans;
            }
        }
        return nullptr;
    }

    const char* transformName_;
    LengthRule accepts_;
    PlanSource plansFor_;
    AlignedBuffer<Sample> input_;
    AlignedBuffer<Sample> output_;
    AlignedBuffer<std::complex<float>> spectrum_;
    std::vector<std::pair<int, const Plans*>> prepared_;
    const Plans* plans_ = nullptr;
    int length_ = 0;
};

}  // namespace kestrane::core

#pragma once

#include <array>
#include <cstddef>

namespace kestrane::dsp {

// First-in first-out ring of 4800 samples between the graph's blocks and the denoiser's frames. A push
// larger than the free space keeps the newest 4800 samples; a pop of more than is available copies what
// there is but still moves the read index by the amount asked.
class DenoiserSampleQueue {
public:
    static constexpr std::size_t capacity = 4800;

    void push(const float* samples, std::size_t count);
    void pop(float* samples, std::size_t count);
    std::size_t available() const;

private:
    std::array<float, capacity> ring_{};
    std::size_t read_ = 0;
    std::size_t write_ = 0;
    bool full_ = false;
};

}  // namespace kestrane::dsp

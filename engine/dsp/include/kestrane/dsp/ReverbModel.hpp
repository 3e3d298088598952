#pragma once

#include "kestrane/dsp/ReverbAllpass.hpp"
#include "kestrane/dsp/ReverbComb.hpp"

#include <array>
#include <atomic>
#include <cstddef>

namespace kestrane::dsp {

namespace reverb_layout {
// Delay lengths in samples, whatever the sample rate; the right channel's are longer by the spread.
inline constexpr std::array<int, 8> kCombLengths = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
inline constexpr std::array<int, 4> kAllpassLengths = {556, 441, 341, 225};
inline constexpr int kStereoSpread = 23;

constexpr std::size_t storageSize() {
    std::size_t total = 0;
    for (int length : kCombLengths)
        total += static_cast<std::size_t>(2 * length + kStereoSpread);
    for (int length : kAllpassLengths)
        total += static_cast<std::size_t>(2 * length + kStereoSpread);
    return total;
}
}  // namespace reverb_layout

// Stereo reverberator of the classic Freeverb arrangement: per channel eight damped combs in
// parallel, then four all-pass sections in series; fixed delay lengths held inside the model. The
// two inputs are summed into both comb banks by default, or fed separately.
class ReverbModel {
public:
    static constexpr std::size_t kCombs = reverb_layout::kCombLengths.size();
    static constexpr std::size_t kAllpasses = reverb_layout::kAllpassLengths.size();

    ReverbModel();
    ReverbModel(const ReverbModel&) = delete;
    ReverbModel& operator=(const ReverbModel&) = delete;

    // Controls take 0..1 and are scaled into the model's own ranges.
    void setRoomSize(float value);
    void setDamp(float value);
    void setWet(float value);
    void setDry(float value);
    void setWidth(float value);
    // Frozen, the combs hold their content: feedback 1, no damping, no new input.
    void setMode(bool freeze);
    // May be called from any thread.
    void setSumInputs(bool sum) { sumInputs_.exchange(sum); }

    // Renders `count` samples, reading and writing every `step`-th element of the four arrays.
    void processReplace(const float* inputLeft, const float* inputRight, float* outputLeft, float* outputRight,
                        std::size_t count, std::size_t step);

private:
    struct Channel {
        std::array<ReverbComb, kCombs> combs;
        std::array<ReverbAllpass, kAllpasses> allpasses;

        float process(float input);
    };

    void update();

    float gain_ = 0.0f;
    float roomSize_ = 0.0f, roomSize1_ = 0.0f;
    float damp_ = 0.0f, damp1_ = 0.0f;
    float wet_ = 0.0f, wet1_ = 0.0f, wet2_ = 0.0f;
    float dry_ = 0.0f;
    float width_ = 0.0f;
    std::atomic<bool> sumInputs_{true};
    bool freeze_ = false;
    Channel left_;
    Channel right_;
    std::array<float, reverb_layout::storageSize()> storage_{};
};

}  // namespace kestrane::dsp

#include "kestrane/dsp/CubicResampler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using kestrane::dsp::CubicResampler;

namespace cubic_resampler_test {

// Feeds `input` in pieces of `pieceSize` (through space() and commit()) and renders after each piece in
// calls of at most `renderSize`, as a pitch shifter drives it.
std::vector<float> resample(const std::vector<float>& input, double step, std::size_t capacity, std::size_t pieceSize,
                            std::size_t renderSize) {
    CubicResampler resampler(capacity);
    std::vector<float> output;
    std::vector<float> block(renderSize);
    std::size_t fed = 0;
    while (fed < input.size()) {
        const auto room = resampler.space();
        const std::size_t piece = std::min({pieceSize, room.size(), input.size() - fed});
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(fed), piece, room.begin());
        resampler.commit(piece);
        fed += piece;
        while (const std::size_t written = resampler.render(block.data(), renderSize, step)) {
            output.insert(output.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(written));
        }
    }
    return output;
}

// Cubic interpolation is exact on a straight line, so resampling a ramp must give the ramp at the read
// positions 0, step, 2 step, ... however the stream is cut and however little room the resampler has.
TEST(CubicResampler, ReadsARampAtEveryStepWhateverThePieces) {
    struct Case {
        double step;
        std::size_t capacity;
        std::size_t pieceSize;
        std::size_t renderSize;
    };
    const Case cases[] = {
        {1.0, 64, 64, 64}, {0.5, 64, 7, 3},  {0.3333, 2048, 1000, 256}, {1.3348, 16, 5, 1000},
        {2.0, 8, 3, 1},    {7.25, 32, 9, 4}, {32.0, 2048, 1024, 1024},  {31.7, 8, 8, 2},
    };
    std::vector<float> ramp(6000);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = 0.001f * static_cast<float>(i);
    for (const Case& c : cases) {
        const auto output = resample(ramp, c.step, c.capacity, c.pieceSize, c.renderSize);
        // Every read position whose neighbours have arrived is played, and nothing else.
        const auto expectedCount = static_cast<std::size_t>(std::ceil((ramp.size() - 2) / c.step));
        EXPECT_NEAR(static_cast<double>(output.size()), static_cast<double>(expectedCount), 1.0) << c.step;
        for (std::size_t k = 0; k < output.size(); ++k) {
            ASSERT_NEAR(output[k], 0.001 * static_cast<double>(k) * c.step, 1e-4)
                << "step " << c.step << " output " << k;
        }
    }
}

TEST(CubicResampler, ClearStartsTheStreamAgain) {
    CubicResampler resampler(64);
    float out[8];
    const auto fill = [&](float value) {
        const auto room = resampler.space();
        std::fill_n(room.begin(), 10, value);
        resampler.commit(10);
    };
    fill(0.5f);
    ASSERT_GT(resampler.render(out, 3, 0.7), 0u);
    resampler.clear();
    EXPECT_EQ(resampler.render(out, 8, 1.0), 0u);
    fill(0.25f);
    ASSERT_EQ(resampler.render(out, 8, 1.0), 8u);
    // The stream starts from silence before it, as a fresh one does: the first sample is played as it is.
    EXPECT_FLOAT_EQ(out[0], 0.25f);
    EXPECT_FLOAT_EQ(out[7], 0.25f);
}

}  // namespace cubic_resampler_test

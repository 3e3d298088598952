// The partitioned convolver gives the direct convolution, for responses around every stage boundary and
// for any call length.
#include "kestrane/dsp/TwoStageConvolver.hpp"

#include "kestrane/testing/AllocationCounter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using kestrane::dsp::TwoStageConvolver;

namespace two_stage_convolver_test {

// The fixed seed gives the same values on every run, so a failing length can be reproduced.
std::vector<float> noise(std::size_t count, unsigned seed, float amplitude) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
    std::vector<float> values(count);
    for (float& v : values)
        v = uniform(generator);
    return values;
}

// A decaying noise response whose output stays within about the input's range.
std::vector<float> impulseOf(std::size_t length, unsigned seed) {
    std::vector<float> impulse = noise(length, seed, 1.0f);
    double energy = 0.0;
    for (std::size_t i = 0; i < length; ++i) {
        // The envelope falls from 1 at the first tap to about 0.05 (e to the power -3) at the
        // last, whatever the length. Energy is summed after the decay so that the scaling below
        // fits the final shape.
        impulse[i] *= std::exp(-3.0f * static_cast<float>(i) / static_cast<float>(length));
        energy += impulse[i] * impulse[i];
    }
    // Dividing by the root of the energy makes the squares sum to 1. Responses of 1 and of 5000
    // taps then give output of similar size, and one absolute tolerance suits them all.
    for (float& v : impulse)
        v = static_cast<float>(v / std::sqrt(energy));
    return impulse;
}

std::vector<double> directConvolution(const std::vector<float>& input, const std::vector<float>& impulse) {
    std::vector<double> out(input.size(), 0.0);
    for (std::size_t n = 0; n < input.size(); ++n) {
        // Input before the first sample counts as zero: at n = 2 only three taps contribute,
        // however long the response is. The tail past the end of the input is not computed.
        const std::size_t taps = std::min(impulse.size(), n + 1);
        for (std::size_t k = 0; k < taps; ++k)
            out[n] += static_cast<double>(impulse[k]) * input[n - k];
    }
    return out;
}

TEST(TwoStageConvolver, EqualsDirectConvolutionAcrossTheStageBoundaries) {
    const std::vector<float> input = noise(12000, 7, 0.5f);
    // Lengths of one below, exactly at and one above 64 and 1024 catch errors at the edges, and
    // 5000 spans several blocks of 1024.
    const std::size_t lengths[] = {1, 2, 63, 64, 65, 1000, 1023, 1024, 1025, 2048, 5000};
    // One round of these call lengths adds up to 1661 samples, a multiple of neither 64 nor 1024,
    // so the calls begin at shifting positions within the blocks.
    const std::size_t calls[] = {256, 1, 7, 1000, 64, 333};
    for (const std::size_t length : lengths) {
        const std::vector<float> impulse = impulseOf(length, static_cast<unsigned>(length));
        const std::vector<double> expected = directConvolution(input, impulse);
        TwoStageConvolver convolver;
        convolver.reserve(length);
        convolver.setImpulse(impulse);
        std::vector<float> output(input.size());
        std::size_t call = 0;
        for (std::size_t offset = 0; offset < input.size(); ++call) {
            // The last call is shortened to what is left of the input.
            const std::size_t n = std::min(calls[call % std::size(calls)], input.size() - offset);
            convolver.process(input.data() + offset, output.data() + offset, n);
            offset += n;
        }
        double worst = 0.0;
        for (std::size_t i = 0; i < input.size(); ++i)
            worst = std::max(worst, std::abs(output[i] - expected[i]));
        // Outputs are compared at the same index, so a convolver that added any delay would fail
        // as well.
        EXPECT_LT(worst, 1e-5) << "impulse of " << length;
    }
}

TEST(TwoStageConvolver, WorksInPlaceAndRestartsOnANewImpulseWithoutAllocating) {
    const std::vector<float> input = noise(6000, 3, 0.5f);
    const std::vector<float> first = impulseOf(3000, 1);
    const std::vector<float> second = impulseOf(1500, 2);
    TwoStageConvolver convolver;
    convolver.reserve(3000);
    convolver.setImpulse(first);
    std::vector<float> ignored = input;
    // Fills the convolver's history with the first response. Its result is thrown away, but any of
    // it left after the switch would show up in the comparison below.
    convolver.process(ignored.data(), ignored.data(), ignored.size());

    std::vector<float> output = input;
    // The buffers are made before the counted section, so only the change of response and the
    // processing can add to the count.
    const std::size_t allocations = kestrane::testing::allocationsDuring([&] {
        convolver.setImpulse(second);
        for (std::size_t offset = 0; offset < output.size(); offset += 256) {
            convolver.process(output.data() + offset, output.data() + offset,
                              std::min<std::size_t>(256, output.size() - offset));
        }
    });
    EXPECT_EQ(allocations, 0u);
    const std::vector<double> expected = directConvolution(input, second);
    for (std::size_t i = 0; i < output.size(); ++i)
        ASSERT_NEAR(output[i], expected[i], 1e-5) << i;
}

TEST(TwoStageConvolver, CutsAResponseLongerThanReservedAndSilencesAnEmptyOne) {
    // The reservation below, 1100, is smaller than the 3000 taps offered, so the expected output
    // uses only the first 1100.
    const std::vector<float> input = noise(4000, 5, 0.5f);
    const std::vector<float> impulse = impulseOf(3000, 9);
    TwoStageConvolver convolver;
    convolver.reserve(1100);
    convolver.setImpulse(impulse);
    std::vector<float> output(input.size());
    convolver.process(input.data(), output.data(), input.size());
    const std::vector<double> expected =
        directConvolution(input, std::vector<float>(impulse.begin(), impulse.begin() + 1100));
    for (std::size_t i = 0; i < output.size(); ++i)
        ASSERT_NEAR(output[i], expected[i], 1e-5) << i;

    // The output still holds the previous result, so the convolver has to write zeros; leaving the
    // buffer untouched would fail.
    convolver.setImpulse({});
    convolver.process(input.data(), output.data(), input.size());
    EXPECT_TRUE(std::all_of(output.begin(), output.end(), [](float v) { return v == 0.0f; }));
}

}  // namespace two_stage_convolver_test

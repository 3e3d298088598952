/*
 * Checks the real and complex transforms against signals whose spectra are known in closed form,
 * then by round trips over noise. A caller runs init with a length, fills a frame, calls forward
 * and may pass the result to inverse. Spectra are interleaved real and imaginary floats, and the
 * real transform gives bins 0 to length / 2. Neither direction normalises, so a round trip
 * multiplies the input by the length.
 */
#include "kestrane/dsp/FFTAlgo.hpp"
#include "kestrane/dsp/FFTAlgoComplex.hpp"
#include "kestrane/dsp/FftLengths.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

using kestrane::core::FFTAlgo;
using kestrane::core::FFTAlgoComplex;

namespace fft_algo_test {

// Collects the lengths from the same predicate the first test checks, so the round-trip tests
// follow the rule if it changes instead of relying on a list of their own.
std::vector<int> acceptedLengths(bool (*accepted)(int) noexcept, int largest) {
    std::vector<int> lengths;
    for (int length = 1; length <= largest; ++length) {
        if (accepted(length)) {
            lengths.push_back(length);
        }
    }
    return lengths;
}

std::vector<float> noise(int count, unsigned seed) {
    // A fixed seed makes the sequence repeatable, so a failing length can be run again with the
    // same input.
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> values(static_cast<std::size_t>(count));
    for (float& value : values) {
        value = uniform(generator);
    }
    return values;
}

TEST(FftLengths, FollowTheFactorRules) {
    using kestrane::core::isAcceptedComplexFftLength;
    using kestrane::core::isAcceptedRealFftLength;
    // The rows separate the two rules: 48 = 16 * 3 suits only the complex transform, 96 = 32 * 3
    // suits both, 224 = 32 * 7 fails on its factor 7, and 1000 = 8 * 125 has too few factors of
    // two.
    struct Case {
        int length;
        bool real;
        bool complex;
    };
    for (const Case& c :
         {Case{0, false, false}, Case{-32, false, false}, Case{8, false, false}, Case{16, false, true},
          Case{32, true, true}, Case{48, false, true}, Case{96, true, true}, Case{160, true, true},
          Case{224, false, false}, Case{1000, false, false}, Case{2048, true, true}, Case{6144, true, true}}) {
        EXPECT_EQ(isAcceptedRealFftLength(c.length), c.real) << c.length;
        EXPECT_EQ(isAcceptedComplexFftLength(c.length), c.complex) << c.length;
    }
}

TEST(FFTAlgo, ConstantFrameGoesToBinZero) {
    FFTAlgo fft;
    fft.init(64);
    const float* spectrum = fft.forward(std::vector<float>(64, 1.0f));
    EXPECT_FLOAT_EQ(spectrum[0], 64.0f);
    EXPECT_FLOAT_EQ(spectrum[1], 0.0f);
    // A real frame of 64 has 33 bins, so the loop reads up to index 65, two floats beyond the
    // frame's own length.
    for (int k = 1; k <= 32; ++k) {
        EXPECT_NEAR(spectrum[2 * k], 0.0f, 1e-4f) << k;
        EXPECT_NEAR(spectrum[2 * k + 1], 0.0f, 1e-4f) << k;
    }
}

TEST(FFTAlgo, AlternatingFrameGoesToTheNyquistBin) {
    FFTAlgo fft;
    std::span<float> frame = fft.init(64);
    // The frame is cos(pi * i), the highest frequency 64 samples can hold. It belongs to bin 32,
    // whose real part is at index 64, and the 64 aligned terms add up to 64.
    for (std::size_t i = 0; i < frame.size(); ++i) {
        frame[i] = i % 2 == 0 ? 1.0f : -1.0f;
    }
    const float* spectrum = fft.forward(frame);
    EXPECT_FLOAT_EQ(spectrum[64], 64.0f);
    EXPECT_FLOAT_EQ(spectrum[65], 0.0f);
    EXPECT_NEAR(spectrum[0], 0.0f, 1e-4f);
    EXPECT_FLOAT_EQ(spectrum[1], 0.0f);
}

TEST(FFTAlgo, ForwardUsesTheNegativeExponent) {
    FFTAlgo fft;
    constexpr int length = 128;
    constexpr int bin = 5;
    std::vector<float> sine(length);
    for (int i = 0; i < length; ++i) {
        sine[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * bin * i / length));
    }
    fft.init(length);
    const float* spectrum = fft.forward(sine);
    EXPECT_NEAR(spectrum[2 * bin], 0.0f, 1e-3f);
    // With exp(-i...) a sine of bin 5 gives -length / 2 = -64 in the imaginary part; the opposite
    // sign convention would give +64.
    EXPECT_NEAR(spectrum[2 * bin + 1], -length / 2.0f, 1e-3f);
}

TEST(FFTAlgo, ForwardThenInverseScalesByTheLengthForEveryAcceptedLength) {
    FFTAlgo fft;
    for (const int length : acceptedLengths(kestrane::core::isAcceptedRealFftLength, 8192)) {
        const std::vector<float> input = noise(length, static_cast<unsigned>(length));
        fft.init(length);
        const float* output = fft.inverse(fft.forward(input));
        for (int i = 0; i < length; ++i) {
            // The output is the input times the length, and the tolerance grows with the length
            // for the same reason. Callers who want the original level divide by the length
            // themselves.
            ASSERT_NEAR(output[i], input[i] * static_cast<float>(length), 2e-3f * length) << length << " at " << i;
        }
    }
}

TEST(FFTAlgo, InverseLeavesTheNyquistValuePackedBesideDc) {
    FFTAlgo fft;
    std::span<float> frame = fft.init(32);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        // The alternating part sums to 32 in the Nyquist bin and the offset to 0.5 * 32 = 16 in
        // bin 0.
        frame[i] = (i % 2 == 0 ? 1.0f : -1.0f) + 0.5f;
    }
    float* spectrum = fft.forward(frame);
    ASSERT_FLOAT_EQ(spectrum[0], 16.0f);
    ASSERT_FLOAT_EQ(spectrum[32], 32.0f);
    // The inverse changes the spectrum it is given: the Nyquist value moves to index 1 and its old
    // pair is cleared. Anyone who still needs the spectrum has to read or copy it before this
    // call.
    fft.inverse(spectrum);
    EXPECT_FLOAT_EQ(spectrum[0], 16.0f);
    EXPECT_FLOAT_EQ(spectrum[1], 32.0f);
    EXPECT_FLOAT_EQ(spectrum[32], 0.0f);
    EXPECT_FLOAT_EQ(spectrum[33], 0.0f);
}

TEST(FFTAlgo, InverseIgnoresImaginaryPartsOfTheRealBins) {
    FFTAlgo fft;
    const std::vector<float> input = noise(64, 7);
    fft.init(64);
    float* spectrum = fft.forward(input);
    // Bin 0 and the Nyquist bin of a real signal have no imaginary part, so values planted at 1
    // and 65 must not reach the output.
    spectrum[1] = 5.0f;
    spectrum[65] = -3.0f;
    const float* output = fft.inverse(spectrum);
    for (int i = 0; i < 64; ++i) {
        EXPECT_NEAR(output[i], input[i] * 64.0f, 1e-3f) << i;
    }
}

TEST(FFTAlgo, MagnitudesCoverEveryBinAndAreZeroAboveNyquist) {
    FFTAlgo fft;
    constexpr int length = 64;
    std::vector<float> cosine(length);
    for (int i = 0; i < length; ++i) {
        cosine[i] = static_cast<float>(std::cos(2.0 * std::numbers::pi * 3 * i / length));
    }
    fft.init(length);
    fft.forward(cosine);
    std::vector<float> magnitudes;
    // The list has one entry per sample of the frame, not per bin: 64 here, with entries 33 to 63
    // filled with zeros. It describes the latest forward transform.
    ASSERT_EQ(fft.getMagnitudes(magnitudes), static_cast<std::size_t>(length));
    ASSERT_EQ(magnitudes.size(), static_cast<std::size_t>(length));
    EXPECT_NEAR(magnitudes[3], length / 2.0f, 1e-3f);
    EXPECT_NEAR(magnitudes[4], 0.0f, 1e-3f);
    for (int k = length / 2 + 1; k < length; ++k) {
        EXPECT_EQ(magnitudes[k], 0.0f) << k;
    }
}

TEST(FFTAlgo, InitZeroesAndSwitchesLengthsBothWays) {
    FFTAlgo fft;
    // Going down to 96 and back to 1024 covers both shrinking and growing; the noise left by each
    // round would show in the next frame if init did not clear it.
    for (const int length : {1024, 96, 1024}) {
        std::span<float> frame = fft.init(length);
        ASSERT_EQ(frame.size(), static_cast<std::size_t>(length));
        EXPECT_EQ(fft.getSize(), length);
        for (const float value : frame) {
            ASSERT_EQ(value, 0.0f);
        }
        const std::vector<float> input = noise(length, 3);
        const float* output = fft.inverse(fft.forward(input));
        EXPECT_NEAR(output[length - 1], input[length - 1] * length, 1e-2f);
    }
}

TEST(FFTAlgo, ShortFrameIsPaddedWithZeros) {
    FFTAlgo fft;
    fft.init(32);
    // One sample stands for a 32-sample frame. A lone 1 at position 0 has a flat spectrum of ones,
    // so leftovers in the other 31 places would disturb it.
    const std::vector<float> impulse{1.0f};
    const float* spectrum = fft.forward(impulse);
    for (int k = 0; k <= 16; ++k) {
        EXPECT_NEAR(spectrum[2 * k], 1.0f, 1e-6f) << k;
    }
}

TEST(FFTAlgo, RefusesLengthsTheTransformDoesNotTake) {
    FFTAlgo fft;
    for (const int length : {0, -64, 8, 16, 1000, 224}) {
        EXPECT_THROW(fft.init(length), std::invalid_argument) << length;
    }
    fft.init(64);
    // A refused length leaves the earlier setup in place, so the object still reports 64.
    EXPECT_THROW(fft.init(100), std::invalid_argument);
    EXPECT_EQ(fft.getSize(), 64);
}

TEST(FFTAlgoComplex, ImpulseGivesAFlatSpectrumAndToneItsBin) {
    FFTAlgoComplex fft;
    std::span<std::complex<float>> input = fft.init(16);
    // Only the first element is set; the flat spectrum depends on init having zeroed the other
    // fifteen.
    input[0] = {1.0f, 0.0f};
    const float* spectrum = fft.forward(input);
    for (int k = 0; k < 16; ++k) {
        EXPECT_NEAR(spectrum[2 * k], 1.0f, 1e-6f);
        EXPECT_NEAR(spectrum[2 * k + 1], 0.0f, 1e-6f);
    }
    constexpr int bin = 3;
    for (int i = 0; i < 16; ++i) {
        // A tone turning in the positive direction lands in bin 3 with height 16; under the
        // opposite sign convention it would appear in bin 13.
        input[i] = std::polar(1.0f, static_cast<float>(2.0 * std::numbers::pi * bin * i / 16));
    }
    spectrum = fft.forward(input);
    for (int k = 0; k < 16; ++k) {
        EXPECT_NEAR(spectrum[2 * k], k == bin ? 16.0f : 0.0f, 1e-4f) << k;
        EXPECT_NEAR(spectrum[2 * k + 1], 0.0f, 1e-4f) << k;
    }
}

TEST(FFTAlgoComplex, ForwardThenInverseScalesByTheLengthForEveryAcceptedLength) {
    FFTAlgoComplex fft;
    for (const int length : acceptedLengths(kestrane::core::isAcceptedComplexFftLength, 8192)) {
        // Two floats make one complex value, real part first, so the inverse's output can be
        // compared with this array index by index.
        const std::vector<float> parts = noise(2 * length, static_cast<unsigned>(length));
        std::span<std::complex<float>> input = fft.init(length);
        for (int i = 0; i < length; ++i) {
            input[i] = {parts[2 * i], parts[2 * i + 1]};
        }
        const float* output = fft.inverse(fft.forward(input));
        for (int i = 0; i < 2 * length; ++i) {
            ASSERT_NEAR(output[i], parts[i] * static_cast<float>(length), 2e-3f * length) << length << " at " << i;
        }
    }
}

TEST(FFTAlgoComplex, RefusesLengthsTheTransformDoesNotTake) {
    FFTAlgoComplex fft;
    // 24 is not a multiple of 16, and 112 = 16 * 7 contains the factor 7.
    for (const int length : {0, 8, 24, 112}) {
        EXPECT_THROW(fft.init(length), std::invalid_argument) << length;
    }
}

}  // namespace fft_algo_test

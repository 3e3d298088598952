/*
 * Checks the split-radix transform as a whole against double-precision FFTW, then its single
 * stages and kernels against directly computed formulas. Lengths count floats, so n stands for n/2
 * complex values. cftfsub uses the positive exponent and cftbsub the negative one; neither scales,
 * so running both multiplies the data by n/2. The work is done in place, which is why the tests
 * keep the input or compute the reference beforehand.
 */
#include "kestrane/signal/SplitRadixFft.hpp"

#include "RandomSignal.hpp"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

using kestrane::signal::SplitRadixFft;

namespace split_radix_fft_test {

// The exact (double-precision FFTW) transform of n/2 interleaved complex values; sign +1 or -1 in the exponent.
std::vector<std::complex<double>> referenceComplex(const std::vector<float>& input, int sign) {
    const int count = static_cast<int>(input.size()) / 2;
    std::vector<std::complex<double>> in(count), out(count);
    // Widening to double keeps the reference's own rounding far below the float errors being
    // measured.
    for (int j = 0; j < count; ++j)
        in[j] = {input[2 * j], input[2 * j + 1]};
    // FFTW names the positive exponent BACKWARD, so sign 1 pairs with it. FFTW_ESTIMATE leaves the
    // filled input intact while planning.
    fftw_plan plan =
        fftw_plan_dft_1d(count, reinterpret_cast<fftw_complex*>(in.data()), reinterpret_cast<fftw_complex*>(out.data()),
                         sign > 0 ? FFTW_BACKWARD : FFTW_FORWARD, FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    return out;
}

// Largest deviation from the reference over the root-mean-square magnitude of the reference.
double relativeError(const std::vector<float>& result, const std::vector<std::complex<double>>& reference) {
    double squares = 0.0;
    double largest = 0.0;
    for (std::size_t k = 0; k < reference.size(); ++k) {
        squares += std::norm(reference[k]);
        largest = std::max(largest, std::abs(std::complex<double>(result[2 * k], result[2 * k + 1]) - reference[k]));
    }
    // The reference must not be all zeros, or this divides by zero. Measuring against the RMS
    // rather than each bin keeps near-zero bins from inflating the error.
    return largest / std::sqrt(squares / double(reference.size()));
}

// Every size from 4 to 262144 floats, both directions, random data against FFTW. The accuracy bound is the
// one single precision gives a split-radix transform: about 1e-6 of the RMS output up to 4096 floats,
// growing slowly with the number of stages.
TEST(SplitRadixFft, ComplexTransformsMatchFftwInBothDirectionsForEverySize) {
    const SplitRadixFft fft;
    for (int n = 4; n <= (1 << 18); n *= 2) {
        for (const int sign : {1, -1}) {
            // Adding the sign to the seed gives the two directions different seeds: 5 and 3 for n
            // = 4.
            std::vector<float> data = randomValues(n, static_cast<unsigned>(n + sign));
            const auto reference = referenceComplex(data, sign);
            sign > 0 ? fft.cftfsub(n, data.data()) : fft.cftbsub(n, data.data());
            const double bound = n <= 4096 ? 1e-6 : 3e-6;
            EXPECT_LT(relativeError(data, reference), bound) << "n " << n << " sign " << sign;
        }
    }
}

TEST(SplitRadixFft, BackwardAfterForwardReturnsHalfTheFloatCountTimesTheInput) {
    const SplitRadixFft fft;
    for (int n = 4; n <= 65536; n *= 2) {
        const std::vector<float> input = randomValues(n, 7);
        std::vector<float> data = input;
        fft.cftfsub(n, data.data());
        fft.cftbsub(n, data.data());
        // The gain is the number of complex values: n = 8 floats hold four of them, so the input
        // comes back four times as large.
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(data[i], input[i] * float(n / 2), 2e-5f * float(n)) << "n " << n;
    }
}

TEST(SplitRadixFft, ShortLengthsFollowTheirFixedRules) {
    const SplitRadixFft fft;
    // Read as 1+2i and 3+5i, the sum is 4+7i and the difference -2-3i. The backward call then
    // gives 2+4i and 6+10i, twice the input. Small integers are exact in float, so equality can be
    // strict.
    std::vector<float> four{1.0f, 2.0f, 3.0f, 5.0f};
    fft.cftfsub(4, four.data());
    EXPECT_EQ(four, (std::vector<float>{4.0f, 7.0f, -2.0f, -3.0f}));
    fft.cftbsub(4, four.data());
    EXPECT_EQ(four, (std::vector<float>{2.0f, 4.0f, 6.0f, 10.0f}));
    // Zero or one complex value leaves nothing to combine. The buffer is longer than n, so a write
    // past the given length would show as well.
    for (const int n : {0, 2}) {
        std::vector<float> untouched{1.0f, 2.0f, 3.0f, 4.0f};
        fft.cftfsub(n, untouched.data());
        fft.cftbsub(n, untouched.data());
        EXPECT_EQ(untouched, (std::vector<float>{1.0f, 2.0f, 3.0f, 4.0f}));
    }
}

TEST(SplitRadixFft, AnImpulseBecomesAllOnesAndAToneASinglePeak) {
    const SplitRadixFft fft;
    for (int n = 8; n <= 8192; n *= 2) {
        for (const int sign : {1, -1}) {
            std::vector<float> impulse(n, 0.0f);
            impulse[0] = 1.0f;
            sign > 0 ? fft.cftfsub(n, impulse.data()) : fft.cftbsub(n, impulse.data());
            for (int k = 0; k < n / 2; ++k) {
                ASSERT_NEAR(impulse[2 * k], 1.0f, 1e-6f);
                ASSERT_NEAR(impulse[2 * k + 1], 0.0f, 1e-6f);
            }
            // z_j = e^{-sign·2πi·j·k0/N} concentrates N at k0.
            const int count = n / 2;
            // The count is a power of two, so this rounds down: 4 / 3 gives bin 1 and 16 / 3 gives
            // bin 5. It is at least 1 here, so the peak stays clear of DC.
            const int k0 = count / 3;
            std::vector<float> tone(n);
            for (int j = 0; j < count; ++j) {
                const double angle = -sign * 2.0 * std::numbers::pi * double(j) * k0 / count;
                tone[2 * j] = float(std::cos(angle));
                tone[2 * j + 1] = float(std::sin(angle));
            }
            sign > 0 ? fft.cftfsub(n, tone.data()) : fft.cftbsub(n, tone.data());
            for (int k = 0; k < count; ++k) {
                ASSERT_NEAR(tone[2 * k], k == k0 ? float(count) : 0.0f, 2e-6f * float(count)) << n << " " << k;
                ASSERT_NEAR(tone[2 * k + 1], 0.0f, 2e-6f * float(count));
            }
        }
    }
}

// Each stage alone reproduces its definition: one forward radix-4 step on an even block, and on an odd one.
TEST(SplitRadixFft, StagesMatchTheirDefinitions) {
    const SplitRadixFft fft;
    for (int n = 64; n <= 4096; n *= 2) {
        const int count = n / 2;
        // A radix-4 step combines four elements a quarter block apart: for n = 64 there are 32
        // complex values and the offsets are 0, 8, 16 and 24.
        const int quarter = count / 4;
        const std::vector<float> input = randomValues(n, 3);
        auto z = [&](int j) { return std::complex<double>(input[2 * j], input[2 * j + 1]); };
        const std::complex<double> i(0.0, 1.0);
        // Each stage overwrites its data, so each gets its own copy, while z keeps reading the
        // untouched input.
        std::vector<float> even = input, odd = input, conjugated = input;
        fft.cftmdl1(n, even.data());
        fft.cftmdl2(n, odd.data());
        fft.cftb1st(n, conjugated.data());
        double largest = 0.0;
        for (int k = 0; k < quarter; ++k) {
            // The twiddle factor e^{2πi·multiple·k/count}. With count = 32 and k = 4, w(1) is an
            // eighth of a turn.
            const auto w = [&](double multiple) {
                return std::polar(1.0, multiple * 2.0 * std::numbers::pi * k / count);
            };
            // Keeps the worst deviation over the three stages, so each size ends in a single
            // comparison instead of one per value.
            const auto check = [&](const std::vector<float>& out, int index, std::complex<double> expected) {
                largest =
                    std::max(largest, std::abs(std::complex<double>(out[2 * index], out[2 * index + 1]) - expected));
            };
            // Even block.
            {
                // The quarters come out in the order of frequencies 0, 2, 1 and 3 modulo 4. The
                // second, x0 - x2, carries no w(2): that factor equals e^{iπk/quarter}, the twist
                // an odd block of quarter length applies itself.
                const auto x0 = z(k) + z(k + 2 * quarter), x1 = z(k) - z(k + 2 * quarter);
                const auto x2 = z(k + quarter) + z(k + 3 * quarter), x3 = z(k + quarter) - z(k + 3 * quarter);
                check(even, k, x0 + x2);
                check(even, k + quarter, x0 - x2);
                check(even, k + 2 * quarter, (x1 + i * x3) * w(1));
                check(even, k + 3 * quarter, (x1 - i * x3) * w(3));
                // cftb1st is the same step on conjugated input. Conjugating turns the negative
                // exponent into the positive one, so the same twiddles serve both directions.
                const auto c = [&](int j) { return std::conj(z(j)); };
                const auto y0 = c(k) + c(k + 2 * quarter), y1 = c(k) - c(k + 2 * quarter);
                const auto y2 = c(k + quarter) + c(k + 3 * quarter), y3 = c(k + quarter) - c(k + 3 * quarter);
                check(conjugated, k + 2 * quarter, (y1 + i * y3) * w(1));
                check(conjugated, k, y0 + y2);
            }
            // Odd block.
            {
                // An odd block is the even step applied to z(j) * e^{iπj/count}. Moving half a
                // block on multiplies that twist by i, and a quarter block on by r = e^{iπ/4}. The
                // part depending on k comes out in front as e, and for the last two quarters it
                // merges with w(1) into e3.
                const auto x0 = z(k) + i * z(k + 2 * quarter), x1 = z(k) - i * z(k + 2 * quarter);
                const auto x2 = z(k + quarter) + i * z(k + 3 * quarter), x3 = z(k + quarter) - i * z(k + 3 * quarter);
                const auto e = std::polar(1.0, std::numbers::pi * k / count);
                const auto e3 = std::polar(1.0, 3.0 * std::numbers::pi * k / count);
                const auto r = std::polar(1.0, std::numbers::pi / 4.0),
                           r3 = std::polar(1.0, 3.0 * std::numbers::pi / 4.0);
                check(odd, k, e * (x0 + r * x2));
                check(odd, k + quarter, e * (x0 - r * x2));
                check(odd, k + 2 * quarter, e3 * (x1 + r3 * x3));
                check(odd, k + 3 * quarter, e3 * (x1 - r3 * x3));
            }
        }
        EXPECT_LT(largest, 2e-6) << "n " << n;
    }
}

TEST(SplitRadixFft, KernelsLeaveTheirDefinitionsInBitReversedOrder) {
    const SplitRadixFft fft;
    // The member function pointer lets one loop drive the four kernels. A twisted kernel
    // multiplies element j by e^{iπj/count} before transforming, as odd blocks require.
    struct Case {
        int count;
        bool twisted;
        void (SplitRadixFft::*kernel)(float*) const;
    };
    for (const Case& c : {Case{16, false, &SplitRadixFft::cftf161}, Case{16, true, &SplitRadixFft::cftf162},
                          Case{8, false, &SplitRadixFft::cftf081}, Case{8, true, &SplitRadixFft::cftf082}}) {
        const std::vector<float> input = randomValues(2 * c.count, 5);
        std::vector<float> out = input;
        (fft.*c.kernel)(out.data());
        const int bits = c.count == 16 ? 4 : 3;
        for (int position = 0; position < c.count; ++position) {
            // Reverses the bits of the position to find which frequency is stored there: among 16
            // values, position 1 holds frequency 8 and position 3 holds 12.
            int k = 0;
            for (int b = 0; b < bits; ++b)
                k |= ((position >> b) & 1) << (bits - 1 - b);
            // Starts at zero and sums the definition term by term, independently of any fast
            // algorithm.
            std::complex<double> expected;
            for (int j = 0; j < c.count; ++j) {
                std::complex<double> value(input[2 * j], input[2 * j + 1]);
                if (c.twisted)
                    value *= std::polar(1.0, std::numbers::pi * j / c.count);
                expected += value * std::polar(1.0, 2.0 * std::numbers::pi * j * k / c.count);
            }
            EXPECT_NEAR(out[2 * position], expected.real(), 2e-6);
            EXPECT_NEAR(out[2 * position + 1], expected.imag(), 2e-6);
        }
    }
    // An impulse at 0 gives 1 at each frequency, so the bit-reversed order does not matter here
    // and the comparison can be exact.
    std::vector<float> impulse(32, 0.0f);
    impulse[0] = 1.0f;
    fft.cftf161(impulse.data());
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(impulse[2 * k], 1.0f);
}

// The real transform: cosine sums in the even slots, sine sums in the odd ones, DC and Nyquist folded into
// the first two; the inverse returns n/2 times the samples.
TEST(SplitRadixFft, RealTransformMatchesFftwAndInvertsForEverySize) {
    const SplitRadixFft fft;
    for (int n = 4; n <= (1 << 17); n *= 2) {
        const std::vector<float> input = randomValues(n, static_cast<unsigned>(n));
        std::vector<double> in(input.begin(), input.end());
        std::vector<std::complex<double>> spectrum(n / 2 + 1);
        fftw_plan plan =
            fftw_plan_dft_r2c_1d(n, in.data(), reinterpret_cast<fftw_complex*>(spectrum.data()), FFTW_ESTIMATE);
        fftw_execute(plan);
        fftw_destroy_plan(plan);
        std::vector<float> data = input;
        fft.rdft(n, 1, data.data());
        // The tolerance scales with the RMS of the n/2 + 1 reference bins, so it follows the
        // output's growth with n.
        double squares = 0.0;
        for (const auto& value : spectrum)
            squares += std::norm(value);
        const double tolerance = 3e-6 * std::sqrt(squares / double(spectrum.size()));
        // DC and Nyquist are real for real input and share the first pair. For n = 4 the slots
        // hold DC, Nyquist, then the cosine and sine sums of bin 1.
        ASSERT_NEAR(data[0], spectrum[0].real(), tolerance) << n;
        ASSERT_NEAR(data[1], spectrum[n / 2].real(), tolerance) << n;
        for (int k = 1; k < n / 2; ++k) {
            // FFTW's exponent is negative: the sine sums are minus its imaginary parts.
            ASSERT_NEAR(data[2 * k], spectrum[k].real(), tolerance) << n << " " << k;
            ASSERT_NEAR(data[2 * k + 1], -spectrum[k].imag(), tolerance) << n << " " << k;
        }
        // The inverse takes the packed result just checked. It leaves a gain of n/2, so n = 8
        // returns four times the samples.
        fft.rdft(n, -1, data.data());
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(data[i], input[i] * float(n / 2), 3e-6f * float(n)) << n;
    }
}

}  // namespace split_radix_fft_test

// Mel levels and MFCCs per frame beside a plain reference on the same frames in the same run: FFTW
// (single precision, a measured plan) of the windowed frame, magnitudes, the filterbank as a dense matrix,
// levels in dB, their log amplitudes and the DCT as a second matrix. ns per frame of each and "ratio", ours
// over the reference's. The pitch network's set-up convolves every bin with its own window kernel, which
// the plain reference does not: its ratio is the price of that multi-resolution analysis.
#include "kestrane/signal/MelFeatureCalculator.hpp"

#include "BenchmarkNoise.hpp"
#include "RunTiming.hpp"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

using kestrane::signal::MelFeatureCalculator;

namespace {

// Measures mel levels and cepstral coefficients against a straightforward FFTW and matrix version.
// The reference copies its sizes, gain and filterbank from a calculator, which must therefore be
// configured first. Each frame then passes through window, transform, magnitudes, band sums,
// logarithm and cosine matrix. Both sides read the same noise at the same offsets and write to the
// same output buffers, one after the other.
class PlainMelReference {
public:
    explicit PlainMelReference(const MelFeatureCalculator& calculator)
        : n_(calculator.fftSize()),
          bins_(n_ / 2 + 1),
          bands_(calculator.melBandCount()),
          in_(fftwf_alloc_real(n_)),
          out_(fftwf_alloc_complex(bins_)),
          plan_(fftwf_plan_dft_r2c_1d(n_, in_, out_, FFTW_MEASURE)),
          window_(n_, 0.0f),
          magnitude_(bins_),
          filterbank_(static_cast<std::size_t>(bands_) * bins_),
          dct_(static_cast<std::size_t>(bands_) * bands_) {
        // A window shorter than the transform fills only its start and the rest stays zero: with
        // 1440 of 2048, samples from 1440 on contribute nothing. The scale then carries a factor
        // of 1440 / 2048 = 0.703.
        const int used = std::min(n_, calculator.windowLength());
        const float scale = calculator.gain() * static_cast<float>(calculator.windowLength()) / static_cast<float>(n_);
        for (int i = 0; i < used; ++i) {
            // A symmetric Hann window, zero at both ends. The divisor needs a window of at least
            // two samples.
            window_[i] = scale * static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (used - 1)));
        }
        for (int b = 0; b < bands_; ++b) {
            // The calculator is asked by bin, then band, but the matrix is stored one band after
            // another so that the sum in compute() walks contiguous memory.
            for (int k = 0; k < bins_; ++k)
                filterbank_[static_cast<std::size_t>(b) * bins_ + k] = calculator.filterbank(k, b);
            for (int i = 0; i < bands_; ++i) {
                // Here b is the coefficient and i the band. The factor equals sqrt(2 / bands),
                // 0.125 for 128 bands, and row 0 gets it too, without the extra 1 / sqrt(2) of an
                // orthonormal DCT.
                dct_[static_cast<std::size_t>(b) * bands_ + i] = static_cast<float>(
                    std::cos(std::numbers::pi / bands_ * (i + 0.5) * b) * 2.0 / std::sqrt(2.0 * bands_));
            }
        }
    }
    ~PlainMelReference() {
        fftwf_destroy_plan(plan_);
        fftwf_free(in_);
        fftwf_free(out_);
    }

    void compute(const float* frame, float* levels, float* coefficients) {
        // Reads a full transform length from the frame, even where the window is zero, so the
        // caller must supply that many samples.
        for (int i = 0; i < n_; ++i)
            in_[i] = window_[i] * frame[i];
        fftwf_execute(plan_);
        for (int k = 0; k < bins_; ++k)
            magnitude_[k] = std::hypot(out_[k][0], out_[k][1]);
        for (int b = 0; b < bands_; ++b) {
            const float* row = filterbank_.data() + static_cast<std::size_t>(b) * bins_;
            float sum = 0.0f;
            for (int k = 0; k < bins_; ++k)
                sum += row[k] * magnitude_[k];
            // A natural logarithm with a floor: a silent band gives log(1.01e-5), about -11.5,
            // instead of minus infinity.
            levels[b] = std::log(std::max(1e-7f, sum) + 1e-5f);
        }
        // Needs the finished levels of all bands, since every coefficient sums over them.
        for (int c = 0; c < bands_; ++c) {
            const float* row = dct_.data() + static_cast<std::size_t>(c) * bands_;
            float sum = 0.0f;
            for (int b = 0; b < bands_; ++b)
                sum += row[b] * levels[b];
            coefficients[c] = sum;
        }
    }

private:
    int n_, bins_, bands_;
    float* in_;
    fftwf_complex* out_;
    fftwf_plan plan_;
    std::vector<float> window_, magnitude_, filterbank_, dct_;
};

void besideReference(benchmark::State& state, int rate, int fftSize, int windowLength, float low, float high, int bands,
                     int normalise, int variableResolution, int weighting) {
    MelFeatureCalculator calculator;
    calculator.configure(rate, 0.005f, fftSize, windowLength, -140.0f, low, high, bands, 0, normalise,
                         variableResolution, weighting);
    PlainMelReference reference(calculator);
    const std::vector<float> signal = benchmarkNoise(rate);
    std::vector<float> levels(bands), coefficients(bands);
    // One second of noise at 24 kHz gives (24000 - 1024) / 120 = 191 frames; the last starts at
    // 22800 and ends at 23824, within the signal.
    const int frames = (rate - fftSize) / 120;
    double oursNs = 0.0, referenceNs = 0.0;
    for (auto _ : state) {
        oursNs += nanosecondsPerRun(frames, [&](int i) {
            calculator.computeMelSpectrum(signal.data() + i * 120, levels.data());
            // Takes the levels just written by the line above, so the two calls must stay in this
            // order.
            calculator.computeMfcc(levels.data(), coefficients.data());
            benchmark::DoNotOptimize(coefficients.data());
        });
        referenceNs += nanosecondsPerRun(frames, [&](int i) {
            reference.compute(signal.data() + i * 120, levels.data(), coefficients.data());
            benchmark::DoNotOptimize(coefficients.data());
        });
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["ours_ns_per_frame"] = oursNs / iterations;
    state.counters["reference_ns_per_frame"] = referenceNs / iterations;
    state.counters["ratio"] = oursNs / referenceNs;
}

void MfccAt24kHzBesidePlainReference(benchmark::State& state) {
    besideReference(state, 24000, 1024, 1024, 20.0f, 8000.0f, 128, 0, 0, 1);
}
void MfccAt32kHzBesidePlainReference(benchmark::State& state) {
    // The case with a window shorter than the transform, 1440 samples or 45 ms at 32 kHz, which
    // exercises the zero-filled tail of the reference window.
    besideReference(state, 32000, 2048, 1440, 20.0f, 8000.0f, 128, 0, 0, 1);
}
void PitchNetworkMelBesidePlainReference(benchmark::State& state) {
    besideReference(state, 24000, 1024, 1024, 5.0f, 7000.0f, 150, 1, 1, 0);
}

}  // namespace

BENCHMARK(MfccAt24kHzBesidePlainReference)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(MfccAt32kHzBesidePlainReference)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(PitchNetworkMelBesidePlainReference)->Iterations(3)->Unit(benchmark::kMillisecond);

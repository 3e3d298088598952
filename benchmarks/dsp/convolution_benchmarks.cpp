// The two-stage convolver beside a plain uniformly partitioned FFTW convolver of 256-sample blocks (the
// textbook reference), on 0.5, 2 and 5 s impulse responses at 48 kHz: nanoseconds per 256-frame block of
// each, measured in the same run, and "ratio" ours over the reference.
#include "kestrane/dsp/TwoStageConvolver.hpp"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <complex>
#include <cstddef>
#include <random>
#include <vector>

namespace {

constexpr std::size_t block = 256;
constexpr double rate = 48000.0;

// The generator is reseeded with 11 on each call, so runs are repeatable and a shorter result
// differs from a longer one only in its envelope. That envelope falls to about exp(-5), or 0.7 %,
// at the end whatever the length.
std::vector<float> decayingNoise(std::size_t frames) {
    std::mt19937 generator(11);
    std::uniform_real_distribution<float> uniform(-0.1f, 0.1f);
    std::vector<float> values(frames);
    for (std::size_t i = 0; i < frames; ++i)
        values[i] = uniform(generator) * std::exp(-5.0f * float(i) / float(frames));
    return values;
}

// Overlap-save with every partition the size of the block: one FFT, one multiply-add per partition and
// one inverse FFT per block.
class UniformReference {
public:
    // Needs a non-empty impulse, because process() takes indices modulo partitions_. The count
    // rounds up: 24000 samples give 94 partitions, the last holding 192 samples and zeros. Both
    // plans are bound to time_ and spectrum_, so every transform has to pass through those two
    // buffers.
    explicit UniformReference(const std::vector<float>& impulse)
        : partitions_((impulse.size() + block - 1) / block),
          time_(fftwf_alloc_real(2 * block)),
          spectrum_(fftwf_alloc_complex(bins)),
          forward_(fftwf_plan_dft_r2c_1d(2 * block, time_, spectrum_, FFTW_ESTIMATE)),
          backward_(fftwf_plan_dft_c2r_1d(2 * block, spectrum_, time_, FFTW_ESTIMATE)),
          filters_(partitions_ * bins),
          delayLine_(partitions_ * bins),
          window_(2 * block, 0.0f) {
        for (std::size_t p = 0; p < partitions_; ++p) {
            // The zeroed second half keeps each 256-sample partition from wrapping into the half
            // of the 512-point result that process() outputs.
            std::fill_n(time_, 2 * block, 0.0f);
            std::copy_n(impulse.begin() + long(p * block), std::min(block, impulse.size() - p * block), time_);
            fftwf_execute(forward_);
            std::copy_n(reinterpret_cast<std::complex<float>*>(spectrum_), bins, filters_.begin() + long(p * bins));
        }
    }
    ~UniformReference() {
        fftwf_destroy_plan(forward_);
        fftwf_destroy_plan(backward_);
        fftwf_free(time_);
        fftwf_free(spectrum_);
    }

    void process(float* samples) {
        // The previous block moves to the front and the new one goes behind it. This history lives
        // in window_ because the inverse transform overwrites time_.
        std::copy_n(window_.begin() + block, block, window_.begin());
        std::copy_n(samples, block, window_.begin() + block);
        std::copy_n(window_.begin(), 2 * block, time_);
        fftwf_execute(forward_);
        // Stepping backwards makes (newest_ + p) % partitions_ the spectrum from p blocks ago.
        // With 94 partitions the first call writes slot 93 and the second slot 92, where p = 1
        // finds slot 93 again.
        newest_ = (newest_ + partitions_ - 1) % partitions_;
        std::copy_n(reinterpret_cast<std::complex<float>*>(spectrum_), bins, delayLine_.begin() + long(newest_ * bins));
        // spectrum_ can be reused as the accumulator only because its contents were just copied
        // into the delay line.
        auto* sum = reinterpret_cast<std::complex<float>*>(spectrum_);
        std::fill_n(sum, bins, std::complex<float>{});
        for (std::size_t p = 0; p < partitions_; ++p) {
            const std::complex<float>* h = filters_.data() + p * bins;
            const std::complex<float>* x = delayLine_.data() + ((newest_ + p) % partitions_) * bins;
            for (std::size_t k = 0; k < bins; ++k)
                sum[k] += h[k] * x[k];
        }
        fftwf_execute(backward_);
        // The first half of the result holds circular wrap-around and is dropped. FFTW does not
        // normalise, hence the division by 512.
        for (std::size_t i = 0; i < block; ++i)
            samples[i] = time_[block + i] / float(2 * block);
    }

private:
    static constexpr std::size_t bins = block + 1;
    std::size_t partitions_;
    std::size_t newest_ = 0;
    // The buffers must stay declared before the plans: members are initialised in declaration
    // order, and planning takes both pointers.
    float* time_;
    fftwf_complex* spectrum_;
    fftwf_plan forward_;
    fftwf_plan backward_;
    std::vector<std::complex<float>> filters_;
    std::vector<std::complex<float>> delayLine_;
    std::vector<float> window_;
};

template <class Process>
double nanosecondsPerBlock(std::vector<float>& signal, Process&& process) {
    const auto start = std::chrono::steady_clock::now();
    // A trailing partial block is skipped, and the divisor below rounds down the same way: 48000
    // samples make 187 blocks.
    for (std::size_t offset = 0; offset + block <= signal.size(); offset += block)
        process(signal.data() + offset);
    benchmark::DoNotOptimize(signal.data());
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    return ns / double(signal.size() / block);
}

void ConvolutionBesideUniformReference(benchmark::State& state) {
    const auto impulse = decayingNoise(static_cast<std::size_t>(double(state.range(0)) / 1000.0 * rate));
    kestrane::dsp::TwoStageConvolver ours;
    ours.reserve(impulse.size());
    ours.setImpulse(impulse);
    UniformReference reference(impulse);
    const std::vector<float> input = decayingNoise(static_cast<std::size_t>(rate));
    double oursNs = 0.0;
    double referenceNs = 0.0;
    for (auto _ : state) {
        // Both convolvers work in place, so each gets a fresh copy, made before
        // nanosecondsPerBlock() starts its clock.
        std::vector<float> a = input;
        oursNs += nanosecondsPerBlock(a, [&](float* s) { ours.process(s, s, block); });
        std::vector<float> b = input;
        referenceNs += nanosecondsPerBlock(b, [&](float* s) { reference.process(s); });
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["ours_ns_per_block"] = oursNs / runs;
    state.counters["reference_ns_per_block"] = referenceNs / runs;
    // Both totals cover the same number of runs, so the ratio needs no averaging; below 1 means
    // ours was faster.
    state.counters["ratio"] = oursNs / referenceNs;
}

}  // namespace

// The argument is the impulse response's length in milliseconds.
BENCHMARK(ConvolutionBesideUniformReference)
    ->Arg(500)
    ->Arg(2000)
    ->Arg(5000)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

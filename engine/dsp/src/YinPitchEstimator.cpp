#include "kestrane/dsp/YinPitchEstimator.hpp"

#include "kestrane/dsp/FftLengths.hpp"

#include <algorithm>
#include <cmath>
#include <new>

namespace kestrane::dsp {

namespace {

constexpr double kThreshold = 0.05;

}  // namespace

YinPitchEstimator::YinPitchEstimator(unsigned frameSize) {
    if (frameSize / 2 == 0)
        throw std::bad_alloc();
    difference_.assign(frameSize / 2, 0.0f);
    const int length = static_cast<int>(2 * difference_.size());
    if (core::isAcceptedRealFftLength(length)) {
        fft_ = std::make_unique<core::FFTAlgo>();
        fft_->init(length);
        firstHalfSpectrum_.assign(static_cast<std::size_t>(length + 2), 0.0f);
    }
}

void YinPitchEstimator::addDirectDifference(const std::int16_t* x, std::span<float> difference) {
    const std::size_t w = difference.size();
    for (std::size_t tau = 0; tau < w; ++tau) {
        float sum = difference[tau];
        for (std::size_t j = 0; j < w; ++j) {
            const float e = static_cast<float>(static_cast<int>(x[j]) - static_cast<int>(x[j + tau]));
            sum = std::fma(e, e, sum);
        }
        difference[tau] = sum;
    }
}

void YinPitchEstimator::addFftDifference(const std::int16_t* x, std::span<float> difference) {
    const std::size_t w = difference.size();
    const std::size_t length = 2 * w;
    // The frame's first half (zero-padded), then the whole frame, each transformed; the correlation of
    // the two is the cross term sum x[j] * x[j + tau].
    std::span<float> input = fft_->init(static_cast<int>(length));
    for (std::size_t j = 0; j < w; ++j)
        input[j] = static_cast<float>(x[j]);
    const float* firstHalf = fft_->forward(input);
    std::copy_n(firstHalf, length + 2, firstHalfSpectrum_.data());
    input = fft_->init(static_cast<int>(length));
    for (std::size_t j = 0; j + 1 < length; ++j)
        input[j] = static_cast<float>(x[j]);
    float* spectrum = fft_->forward(input);
    for (std::size_t k = 0; k <= w; ++k) {
        const float ar = firstHalfSpectrum_[2 * k], ai = firstHalfSpectrum_[2 * k + 1];
        const float br = spectrum[2 * k], bi = spectrum[2 * k + 1];
        spectrum[2 * k] = ar * br + ai * bi;
        spectrum[2 * k + 1] = ar * bi - ai * br;
    }
    const float* correlation = fft_->inverse(spectrum);

    double firstEnergy = 0.0;
    for (std::size_t j = 0; j < w; ++j)
        firstEnergy += static_cast<double>(x[j]) * x[j];
    double shiftedEnergy = firstEnergy;
    for (std::size_t tau = 0; tau < w; ++tau) {
        if (tau > 0) {
            const double leaving = x[tau - 1];
            const double entering = x[tau + w - 1];
            shiftedEnergy += entering * entering - leaving * leaving;
        }
        const double cross = static_cast<double>(correlation[tau]) / static_cast<double>(length);
        const double value = firstEnergy + shiftedEnergy - 2.0 * cross;
        difference[tau] += static_cast<float>(std::max(value, 0.0));
    }
}

int YinPitchEstimator::estimate(const std::vector<std::int16_t>& samples, float sampleRate) {
    const std::size_t w = difference_.size();
    if (samples.size() + 1 < 2 * w)
        return -1;
    float* d = difference_.data();
    if (fft_ != nullptr) {
        addFftDifference(samples.data(), difference_);
    } else {
        addDirectDifference(samples.data(), difference_);
    }

    d[0] = 1.0f;
    double runningSum = 0.0;
    for (std::size_t tau = 1; tau < w; ++tau) {
        runningSum += d[tau];
        d[tau] = static_cast<float>(d[tau] * (static_cast<double>(tau) / runningSum));
    }

    // A frame without any difference between lags (silence, or a constant level) has no period: its
    // normalised differences are all 0/0, which the search would read as a period at the longest lag.
    const int result = runningSum > 0.0 ? findPeriod(sampleRate) : -1;
    std::fill(difference_.begin(), difference_.end(), 0.0f);
    return result;
}

int YinPitchEstimator::findPeriod(float sampleRate) const {
    const std::size_t w = difference_.size();
    const float* d = difference_.data();

    // Every test is phrased so that a value that is not a number (silence makes the normalised
    // difference 0/0) passes it: it counts as below the threshold and as still falling.
    std::size_t tau = 2;
    while (tau < w && d[tau] >= kThreshold)
        ++tau;
    if (tau >= w)
        return -1;
    while (tau + 1 < w && !(d[tau + 1] >= d[tau]))
        ++tau;
    if (d[tau] >= kThreshold)
        return -1;

    float position;
    if (tau == w - 1) {
        position = static_cast<float>(d[tau] <= d[tau - 1] ? tau : tau - 1);
    } else {
        const float s0 = d[tau - 1], s1 = d[tau], s2 = d[tau + 1];
        const float r = s0 + s2 - 2.0f * s1;
        position =
            (r < 0.0f || r > 0.0f) ? std::fma(s0 - s2, 0.5f / r, static_cast<float>(tau)) : static_cast<float>(tau);
    }
    return static_cast<int>(sampleRate / position);
}

}  // namespace kestrane::dsp

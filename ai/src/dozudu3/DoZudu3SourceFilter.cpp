/*
 * Builds a mel frame from a synthetic pulse train and the values a network predicts. excite adds
 * one hop of band-limited pulses to a ring of one second and keeps the magnitude spectrum of a
 * window behind the write position. shape then blends that spectrum with a flat one, collects it
 * into bands and scales the result. It changes the kept spectrum in place, so each shape call
 * needs its own excite call before it.
 */
#include "kestrane/ai/dozudu3/DoZudu3SourceFilter.hpp"

#include "kestrane/neural/Activations.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrane::ai {

// The window lasts 45 ms, which is 1440 samples at 32000 Hz.
DoZudu3SourceFilter::DoZudu3SourceFilter(int outputRate, int hop)
    : rate_(outputRate), hop_(hop), window_(static_cast<int>(static_cast<float>(outputRate) * 0.045f)) {
    analyser_.configure(outputRate, 0.005f, 2048, window_, -140.0f, 10.0f, 15200.0f, bands, 1, 1, 0, 0);
    const int bins = 2048 / 2 + 1;
    normalisers_.assign(bands, 0.0f);
    for (int u = 0; u < bands; ++u) {
        double sum = 0.0;
        for (int j = 0; j < bins; ++j) {
            sum += analyser_.filterbank(j, u);
        }
        // Dividing by the sum of the filter weights turns a band's energy into a weighted mean. A
        // band without weights gets 0 and ends up at the level floor in shape.
        normalisers_[u] = sum > 0.0 ? static_cast<float>(1.0 / sum) : 0.0f;
    }
    frame_.assign(window_, 0.0f);
    ring_.assign(rate_, 0.0f);
    magnitudes_.assign(bins, 0.0f);
}

// Pitches are in octaves relative to 440 Hz, so -1 means 220 Hz; f0 applies at the start of the
// hop and f0End at its end.
void DoZudu3SourceFilter::excite(float f0, float f0End) {
    const int r = rate_, n = hop_;
    // The remainder of a negative number is negative in C++, hence the second step: -5 in a ring
    // of 24000 becomes 23995.
    const auto wrapped = [r](long position) { return static_cast<int>(((position % r) + r) % r); };
    for (int k = 0; k < n; ++k) {
        // Clears the ring ahead of the pulses, so that their tails are not added to samples from a
        // second ago.
        ring_[wrapped(static_cast<long>(write_) + 2L * n + k)] = 0.0f;
    }
    // A pulse at most every two samples (the Nyquist rate), at least at 30 Hz.
    const float highest = 0.5f * static_cast<float>(r);
    for (;;) {
        const int p = static_cast<int>(nextPulse_);
        // Counts the samples from the pulse to the end of the hop. With a ring of 24000, a hop of
        // 120 and write_ at 0, a pulse at 50 gives 70 and is drawn, while one at 130 gives 23990
        // and ends the loop. This relies on hops that divide the ring evenly.
        const int e = write_ + n - p + (write_ + n < p ? r : 0);
        if (e > n) {
            break;
        }
        const float a = (nextPulse_ - static_cast<float>(write_)) / static_cast<float>(n);
        const int c = static_cast<int>(nextPulse_ + 0.5f);
        float frequency = 440.0f * std::exp2((1.0f - a) * f0 + a * f0End);
        frequency = std::isfinite(frequency) ? std::clamp(frequency, 30.0f, highest) : 30.0f;
        const float period = static_cast<float>(r) / frequency;
        for (int t = c - halfTaps; t <= c + halfTaps; ++t) {
            float d = static_cast<float>(t) - nextPulse_;
            // Keeps the division below from becoming 0 / 0; at this distance sin(x) / x comes out
            // as 1.
            if (std::fabs(d) < 1e-10f) {
                d = 1e-10f;
            }
            const float x = std::numbers::pi_v<float> * d;
            // Scaling by the period keeps the mean of the train about the same at every pitch.
            ring_[wrapped(t)] += period * std::sin(x) / x;
        }
        nextPulse_ += period;
        if (nextPulse_ > static_cast<float>(r)) {
            nextPulse_ -= static_cast<float>(r);
        }
    }
    // The window is centred five hops behind write_. With a hop of 160 and 1440 samples it ends 80
    // samples before write_.
    const long start = static_cast<long>(write_) - 5L * n - window_ / 2;
    double mean = 0.0;
    for (int k = 0; k < window_; ++k) {
        frame_[k] = ring_[wrapped(start + k)];
        mean += frame_[k];
    }
    write_ = (write_ + n) % r;
    const float average = static_cast<float>(mean / window_);
    for (float& sample : frame_) {
        sample -= average;
    }
    analyser_.computeMelSpectrum(frame_.data(), nullptr);
    std::copy(analyser_.magnitude().begin(),
              analyser_.magnitude().begin() + static_cast<std::ptrdiff_t>(magnitudes_.size()), magnitudes_.begin());
}

// prenet holds one value per band followed by the aperiodicities, which are overwritten here with
// their sigmoids.
void DoZudu3SourceFilter::shape(float* prenet, float* mel) {
    float* aperiodicity = prenet + bands;
    for (int k = 0; k < aperiodicityValues; ++k) {
        aperiodicity[k] = layers::sigmoid(aperiodicity[k]);
    }
    const int m = static_cast<int>(magnitudes_.size());
    std::vector<float>& magnitude = magnitudes_;
    for (int j = 0; j < m; ++j) {
        // Spreads the bins over nine segments: bin 512 of 1025 gives t = 4.5, halfway between
        // values 4 and 5. The last bin gives exactly 9, so nothing beyond index 9 is read.
        const float t = 9.0f * static_cast<float>(j) / static_cast<float>(m - 1);
        const int k = std::min(static_cast<int>(t), aperiodicityValues - 1);
        const float phi = t - static_cast<float>(k);
        float v = aperiodicity[k] * (1.0f - phi);
        if (phi > 0.0f) {
            v += phi * aperiodicity[k + 1];
        }
        // v from 0 to 1 gives g from 0.001 to 1, and at 1 the pulse spectrum is fully replaced by
        // a flat one.
        const float g = std::pow(10.0f, 3.0f * v - 3.0f);
        magnitude[j] = magnitude[j] * (1.0f - g) + g;
    }
    const auto& ranges = analyser_.bandRanges();
    const auto& bins = analyser_.bandBins();
    for (int u = 0; u < bands; ++u) {
        double e = 0.0;
        for (int j = bins[u].first; j <= bins[u].second && j < m; ++j) {
            e += static_cast<double>(analyser_.filterbank(j, u)) * magnitude[j];
        }
        const float level = std::max(static_cast<float>(e) * normalisers_[u], 3.1622776e-9f);
        // Comes to 20 * log10(level) + 70 * prenet[u] - 70, so a level of 1 with a prenet value of
        // 0 gives -70.
        const float value = 70.0f * (2.0f * (std::log10(level) / 7.0f + 1.0f) - 2.0f + prenet[u]) - 70.0f;
        const auto [low, high] = ranges[u];
        // Maps the band's range to -1 to 1 without clamping; an empty range gives -1 instead of a
        // division by zero.
        mel[u] = high > low ? (value - low) / (high - low) * 2.0f - 1.0f : -1.0f;
    }
}

}  // namespace kestrane::ai

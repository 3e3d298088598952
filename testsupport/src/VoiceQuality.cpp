/*
 * Measures how well a signal keeps the voice of a reference, comparing both at the same sample
 * positions. voiceQuality picks the frames from the reference alone: they must be loud enough and
 * have a pitch. For each one it checks whether the signal has a pitch too, adds up the signal's
 * harmonics-to-noise ratio and gathers the band powers of both. The sums become averages at the
 * end, and relativeLevels takes the overall loudness out of the band powers so that only the
 * spectral shape is compared. A signal shorter than the reference counts as silence past its end.
 */
#include "kestrane/testing/VoiceQuality.hpp"

#include "kestrane/dsp/Radix2Fft.hpp"
#include "kestrane/dsp/YinPitchEstimator.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <numeric>

namespace kestrane::testing {
namespace {

constexpr std::size_t frameLength = 2048;
constexpr std::size_t hop = 1024;
constexpr std::size_t hnrWindow = 4096;
// Twice the window: with 4096 samples followed by 4096 zeros, lags 0 to 4095 of the circular
// correlation equal the linear ones.
constexpr int correlationLength = 2 * static_cast<int>(hnrWindow);
constexpr double loudestBelowDb = 40.0;
constexpr double lowestPitch = 50.0;
constexpr double highestPitch = 600.0;
constexpr int bandCount = 16;
constexpr double bandHz = 200.0;

// The periodic form, dividing by length and not length - 1: 0 at n = 0 and 1 at length / 2.
double hann(std::size_t n, std::size_t length) {
    return 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(n) / static_cast<double>(length));
}

// The sample at index, 0 outside the signal.
float sampleAt(const std::vector<float>& samples, std::ptrdiff_t index) {
    return index >= 0 && index < static_cast<std::ptrdiff_t>(samples.size()) ? samples[static_cast<std::size_t>(index)]
                                                                              : 0.0f;
}

double frameRms(const std::vector<float>& samples, std::size_t start) {
    double sum = 0.0;
    for (std::size_t n = 0; n < frameLength; ++n) {
        const double v = sampleAt(samples, static_cast<std::ptrdiff_t>(start + n));
        sum += v * v;
    }
    return std::sqrt(sum / frameLength);
}

bool hasPitch(dsp::YinPitchEstimator& yin, const std::vector<float>& samples, std::size_t start, int sampleRate) {
    std::vector<std::int16_t> frame(frameLength);
    for (std::size_t n = 0; n < frameLength; ++n) {
        // Clamped first, because converting a float outside the int16 range is undefined; 1.0
        // becomes 32767 and -1.0 becomes -32767.
        const float v = std::clamp(sampleAt(samples, static_cast<std::ptrdiff_t>(start + n)), -1.0f, 1.0f);
        frame[n] = static_cast<std::int16_t>(v * 32767.0f);
    }
    const int pitch = yin.estimate(frame, static_cast<float>(sampleRate));
    return pitch >= 40 && pitch <= 600;
}

// The autocorrelation of values (hnrWindow of them), normalised by its value at lag 0, through a transform
// long enough that no lag wraps around; all zeros for a silent window.
std::vector<double> normalisedAutocorrelation(const std::vector<double>& values) {
    std::vector<float> buffer(2 * static_cast<std::size_t>(correlationLength), 0.0f);
    for (std::size_t n = 0; n < values.size(); ++n) {
        buffer[2 * n] = static_cast<float>(values[n]);
    }
    core::nodes::radix2Fft(buffer.data(), correlationLength, -1);
    // The inverse transform of a power spectrum is the autocorrelation, so each bin becomes its
    // squared magnitude with no imaginary part.
    for (int k = 0; k < correlationLength; ++k) {
        const float power = buffer[2 * k] * buffer[2 * k] + buffer[2 * k + 1] * buffer[2 * k + 1];
        buffer[2 * k] = power;
        buffer[2 * k + 1] = 0.0f;
    }
    core::nodes::radix2Fft(buffer.data(), correlationLength, 1);
    std::vector<double> correlation(hnrWindow);
    // Dividing by lag 0 also cancels any scale factor left by the transforms.
    const double atZero = buffer[0];
    for (std::size_t lag = 0; lag < hnrWindow; ++lag) {
        correlation[lag] = atZero > 0.0 ? buffer[2 * lag] / atZero : 0.0;
    }
    return correlation;
}

// Takes the highest normalised autocorrelation in the pitch range as the share r of the power that
// repeats from period to period, and 1 - r as noise. The window's own correlation is computed once
// and reused for each frame.
class HarmonicsToNoise {
public:
    // A pitch of f repeats after sampleRate / f samples, so the highest pitch gives the shortest
    // lag: at 48000 Hz the search runs from 80 to 960. The longest lag must stay below hnrWindow,
    // the length of both correlations.
    explicit HarmonicsToNoise(int sampleRate)
        : shortestLag_(static_cast<std::size_t>(sampleRate / highestPitch)),
          longestLag_(static_cast<std::size_t>(sampleRate / lowestPitch)) {
        std::vector<double> window(hnrWindow);
        for (std::size_t n = 0; n < hnrWindow; ++n) {
            window[n] = hann(n, hnrWindow);
        }
        windowCorrelation_ = normalisedAutocorrelation(window);
    }

    // Of the hnrWindow samples centred on the middle of the frame starting at start.
    double at(const std::vector<float>& samples, std::size_t start) const {
        // Signed, because the window starts 1024 samples before the frame: start 0 gives first =
        // -1024, where sampleAt supplies zeros.
        const auto first = static_cast<std::ptrdiff_t>(start + frameLength / 2) - static_cast<std::ptrdiff_t>(hnrWindow / 2);
        std::vector<double> values(hnrWindow);
        for (std::size_t n = 0; n < hnrWindow; ++n) {
            values[n] = sampleAt(samples, first + static_cast<std::ptrdiff_t>(n));
        }
        // A constant offset correlates at every lag and would pass for harmonic power, so the mean
        // is removed before windowing.
        const double mean = std::accumulate(values.begin(), values.end(), 0.0) / hnrWindow;
        for (std::size_t n = 0; n < hnrWindow; ++n) {
            values[n] = (values[n] - mean) * hann(n, hnrWindow);
        }
        const std::vector<double> correlation = normalisedAutocorrelation(values);
        double best = 0.0;
        for (std::size_t lag = shortestLag_; lag <= longestLag_; ++lag) {
            // Windowing makes the correlation fall with lag even for a perfectly periodic voice;
            // dividing by the window's correlation undoes that.
            best = std::max(best, correlation[lag] / windowCorrelation_[lag]);
        }
        // Keeps the logarithm finite and the result within about 30 dB either way: 0.9 gives 10
        // log10(9), about 9.5 dB, and a silent window about -30 dB.
        best = std::clamp(best, 0.001, 0.999);
        return 10.0 * std::log10(best / (1.0 - best));
    }

private:
    std::size_t shortestLag_;
    std::size_t longestLag_;
    std::vector<double> windowCorrelation_;
};

// Adds the power of the Hann-windowed frame starting at start to each 200 Hz band.
void addBandPower(const std::vector<float>& samples, std::size_t start, int sampleRate, std::vector<double>& bands) {
    std::vector<float> buffer(2 * frameLength, 0.0f);
    for (std::size_t n = 0; n < frameLength; ++n) {
        buffer[2 * n] = static_cast<float>(sampleAt(samples, static_cast<std::ptrdiff_t>(start + n)) * hann(n, frameLength));
    }
    core::nodes::radix2Fft(buffer.data(), static_cast<int>(frameLength), -1);
    const double binHz = static_cast<double>(sampleRate) / frameLength;
    for (std::size_t k = 1; k < frameLength / 2; ++k) {
        // The - 1 drops everything below 200 Hz, so band 0 is 200 to 400 Hz and band 15 ends at
        // 3400 Hz. At 48000 Hz a bin is 23.4 Hz wide: bin 8 (187.5 Hz) gives -1 and is skipped,
        // bin 9 (210.9 Hz) goes to band 0.
        const int band = static_cast<int>(static_cast<double>(k) * binHz / bandHz) - 1;
        if (band >= 0 && band < bandCount) {
            bands[static_cast<std::size_t>(band)] += buffer[2 * k] * buffer[2 * k] + buffer[2 * k + 1] * buffer[2 * k + 1];
        }
    }
}

}  // namespace

// Turns powers into decibels around their own mean. A gain shifts all levels alike and so cancels
// out, as long as the powers are far above the 1e-12 that keeps an empty band at -120 dB instead
// of minus infinity.
std::vector<double> relativeLevels(const std::vector<double>& bandPowers) {
    std::vector<double> levels(bandPowers.size());
    std::transform(bandPowers.begin(), bandPowers.end(), levels.begin(),
                   [](double power) { return 10.0 * std::log10(power + 1e-12); });
    const double mean = std::accumulate(levels.begin(), levels.end(), 0.0) / static_cast<double>(levels.size());
    for (double& level : levels) {
        level -= mean;
    }
    return levels;
}

VoiceQuality voiceQuality(const std::vector<float>& reference, const std::vector<float>& signal, int sampleRate) {
    double loudest = 0.0;
    for (std::size_t start = 0; start + frameLength <= reference.size(); start += hop) {
        loudest = std::max(loudest, frameRms(reference, start));
    }
    // 40 dB below the loudest frame is a hundredth of its RMS.
    const double quietest = loudest * std::pow(10.0, -loudestBelowDb / 20.0);
    dsp::YinPitchEstimator yin(frameLength);
    const HarmonicsToNoise harmonicsToNoise(sampleRate);
    std::vector<double> referenceBands(bandCount, 0.0);
    std::vector<double> signalBands(bandCount, 0.0);
    VoiceQuality quality;
    int kept = 0;
    double harmonicsToNoiseSum = 0.0;
    for (std::size_t start = 0; start + frameLength <= reference.size(); start += hop) {
        if (frameRms(reference, start) < quietest || !hasPitch(yin, reference, start, sampleRate)) {
            continue;
        }
        ++quality.voicedFrames;
        kept += hasPitch(yin, signal, start, sampleRate) ? 1 : 0;
        // Counted also where the signal has lost its pitch, so lost voicing pulls this average
        // down as well.
        harmonicsToNoiseSum += harmonicsToNoise.at(signal, start);
        addBandPower(reference, start, sampleRate, referenceBands);
        addBandPower(signal, start, sampleRate, signalBands);
    }
    // Also the way out for a reference shorter than one frame; the averages below would divide by
    // zero.
    if (quality.voicedFrames == 0) {
        return quality;
    }
    quality.voicedKept = static_cast<double>(kept) / quality.voicedFrames;
    quality.harmonicsToNoiseDb = harmonicsToNoiseSum / quality.voicedFrames;
    const std::vector<double> referenceLevels = relativeLevels(referenceBands);
    const std::vector<double> signalLevels = relativeLevels(signalBands);
    double difference = 0.0;
    for (int b = 0; b < bandCount; ++b) {
        difference += std::abs(signalLevels[static_cast<std::size_t>(b)] - referenceLevels[static_cast<std::size_t>(b)]);
    }
    quality.envelopeDistanceDb = difference / bandCount;
    return quality;
}

}  // namespace kestrane::testing

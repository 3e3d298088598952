/*
 * Turns a frame of samples into mel-band levels, a loudness value and cepstral coefficients.
 * configure must run first: it builds the window, filterbank, optional kernel bank and cosine
 * table that the other methods read. computeMelSpectrum then places the frame, transforms it and
 * leaves the bin magnitudes in magnitude_, from which computeLoudness works. computeMfcc needs
 * just the band levels it is given. With variable resolution, windowing is done by smoothing the
 * spectrum instead of by multiplying the samples.
 */
#include "kestrane/signal/MelFeatureCalculator.hpp"

#include "kestrane/signal/MelFilterbanks.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace kestrane::signal {

namespace {

constexpr float bandFloor = 1e-7f;  // -140 dB, whatever floor the configuration names
// Taps on each side of the centre, which makes 41 in all.
constexpr int kernelHalfWidth = 20;

[[noreturn]] void refuse(const std::string& what) { throw std::invalid_argument("mel feature calculator: " + what); }

// The window length below which the kernel bank does not shorten: 1024 samples at 44.1 kHz, scaled.
int shortKernelLength(int sampleRate) { return static_cast<int>(static_cast<float>(sampleRate * 1024) / 44100.0f); }

// Everything the stored data cannot serve is refused before anything changes.
void checkConfiguration(int sampleRate, int fftSize, int windowLength, float minFrequency, float maxFrequency,
                        int bands, int mode, int variableResolution) {
    // A power of two has a single bit set, so n & (n - 1) is 0: 1024 & 1023 is 0, while 1000 & 999
    // is not.
    if (fftSize < 4 || fftSize > MelFeatureCalculator::largestFftSize || (fftSize & (fftSize - 1)) != 0) {
        refuse("the FFT size must be a power of two from 4 to " + std::to_string(MelFeatureCalculator::largestFftSize) +
               " (was " + std::to_string(fftSize) + ")");
    }
    // The window formulas divide by the length minus 1.
    if (windowLength < 2)
        refuse("the window length must be at least 2 (was " + std::to_string(windowLength) + ")");
    if (bands < 1 || bands > MelFeatureCalculator::largestBandCount) {
        refuse("the band count must be from 1 to " + std::to_string(MelFeatureCalculator::largestBandCount) + " (was " +
               std::to_string(bands) + ")");
    }
    const auto filterbank = selectMelFilterbank(fftSize, sampleRate, minFrequency, maxFrequency, bands);
    if (!filterbank) {
        refuse("no stored mel filterbank for " + std::to_string(fftSize) + " points at " + std::to_string(sampleRate) +
               " Hz (" + std::to_string(minFrequency) + " to " + std::to_string(maxFrequency) + " Hz, " +
               std::to_string(bands) + " bands)");
    }
    // More bands than stored are accepted and the extra ones keep zero weights; with fewer, the
    // stored bands would not fit the table.
    if (bands < melFilterbankBandCount(*filterbank)) {
        refuse("the stored filterbank has " + std::to_string(melFilterbankBandCount(*filterbank)) +
               " bands, more than the " + std::to_string(bands) + " asked for");
    }
    if (mode == 1) {
        const auto ranges = melBandRanges(sampleRate);
        // Every filterbank at these rates has at least as many bands as ranges are stored.
        if (ranges.empty())
            refuse("no stored level ranges at " + std::to_string(sampleRate) + " Hz");
    }
    if (variableResolution != 0) {
        // window_ holds at most fftSize values, and buildKernelBank writes windowLength of them
        // into it.
        if (windowLength > fftSize) {
            refuse("the kernel bank needs a window of at most the FFT size (" + std::to_string(windowLength) + " > " +
                   std::to_string(fftSize) + ")");
        }
        // At 48000 Hz this is 1114 samples. The transform buffer must hold the short window too.
        const int shortest = shortKernelLength(sampleRate);
        if (shortest < 2 || shortest > fftSize) {
            refuse("the kernel bank's short window (" + std::to_string(shortest) + " samples at " +
                   std::to_string(sampleRate) + " Hz) must lie between 2 and the FFT size");
        }
    }
}

}  // namespace

// Rebuilds all tables from the arguments. A refused configuration throws before any member
// changes, so the earlier one remains usable.
int MelFeatureCalculator::configure(int sampleRate, float hopSeconds, int fftSize, int windowLength, float floorDb,
                                    float minFrequency, float maxFrequency, int melBandCount, int mode,
                                    int normaliseWindow, int variableResolution, int perBinWeighting) {
    // Every stored filterbank has at least 1024 points, so the 513 per-bin weights always fit.
    checkConfiguration(sampleRate, fftSize, windowLength, minFrequency, maxFrequency, melBandCount, mode,
                       variableResolution);
    // Whatever an earlier configuration built goes.
    bandRanges_.clear();
    smoothedSpectrum_.clear();
    binWeights_.clear();
    weightedPower_.clear();
    bandPower_.clear();
    binWindowIndex_.reset();
    windowLengths_.reset();
    kernels_.reset();
    kernelTaps_ = kernelHalfTaps_ = windowCount_ = 0;
    gain_ = 1.0f;

    sampleRate_ = sampleRate;
    hopSeconds_ = hopSeconds;
    fftSize_ = fftSize;
    windowLength_ = windowLength;
    minFrequency_ = minFrequency;
    maxFrequency_ = maxFrequency;
    melBandCount_ = melBandCount;
    mode_ = mode;
    // Decibels of amplitude: -100 dB becomes 1e-5.
    floorAmplitude_ = std::pow(10.0f, floorDb / 20.0f);
    variableResolution_ = variableResolution;
    // Follows the same switch as placeFrame, so the kernels and the frame are both centred on
    // index 0 and their phases agree.
    centredWindow_ = variableResolution;

    const int half = fftSize / 2;
    fftBuffer_.assign(fftSize, 0.0f);
    magnitude_.assign(half + 1, 0.0f);

    if (mode == 1) {
        const auto stored = melBandRanges(sampleRate);
        // Bands beyond the stored ranges keep {0, 0}, which computeMelSpectrum recognises as
        // having no range.
        bandRanges_.assign(melBandCount, {0.0f, 0.0f});
        std::copy(stored.begin(), stored.end(), bandRanges_.begin());
    }

    filterbank_.assign(static_cast<std::size_t>(half + 1) * melBandCount, 0.0f);
    // The selection holds a value here, because checkConfiguration has already refused settings
    // without a filterbank.
    writeMelFilterbank(*selectMelFilterbank(fftSize, sampleRate, minFrequency, maxFrequency, melBandCount), filterbank_,
                       melBandCount);

    // First and last bin with a positive weight, so that the band sums can skip the zeros around
    // them. A band without any weight keeps {0, 0} and sums to 0 from the zero weight of bin 0.
    bandBins_.assign(melBandCount, {0, 0});
    for (int b = 0; b < melBandCount; ++b) {
        int first = -1, last = -1;
        for (int k = 0; k <= half && first < 0; ++k) {
            if (filterbank(k, b) > 0.0f)
                first = k;
        }
        for (int k = half; k >= 0 && last < 0; --k) {
            if (filterbank(k, b) > 0.0f)
                last = k;
        }
        if (first >= 0)
            bandBins_[b] = {first, last};
    }

    window_.assign(std::min(fftSize, windowLength), 0.0f);
    if (variableResolution != 0) {
        buildKernelBank(normaliseWindow);
    } else {
        // The Hann window itself stays unscaled; its normalising factor is kept in gain_ and
        // applied to the spectrum.
        const float hannGain = makeHannWindow(window_.data(), static_cast<int>(window_.size()), normaliseWindow != 0);
        gain_ = normaliseWindow != 0 ? hannGain : 1.0f;
    }
    // Must come after the window is built, since setBinWeights may sum over it.
    if (perBinWeighting != 0)
        setBinWeights(normaliseWindow);

    // Cosines of the DCT-II in the rounding the coefficients were defined with: the angle in double from a
    // single-precision π/B, rounded to float, its cosine in single precision.
    dctCosines_.resize(static_cast<std::size_t>(melBandCount) * melBandCount);
    const double piOverBands = static_cast<double>(3.1415927f / static_cast<float>(melBandCount));
    for (int k = 0; k < melBandCount; ++k) {
        for (int i = 0; i < melBandCount; ++i) {
            const auto angle = static_cast<float>((i + 0.5) * piOverBands * k);
            // Row k holds the cosines for coefficient k; row 0 is all ones, so the first
            // coefficient is a scaled sum of the bands.
            dctCosines_[static_cast<std::size_t>(k) * melBandCount + i] = std::cos(angle);
        }
    }
    return 0;
}

// Every bin gets its own window length: the full window below 200 Hz, 1024 samples at 44.1 kHz (scaled to
// the rate) above 1000 Hz, a linear blend between. The windows become 41-tap kernels convolved with the
// spectrum of the unwindowed, zero-phase frame.
void MelFeatureCalculator::buildKernelBank(int normaliseWindow) {
    const int n = fftSize_;
    const int half = n / 2;
    // A separate buffer, because each smoothed bin reads neighbours that must still be unsmoothed.
    smoothedSpectrum_.assign(n, 0.0f);
    // This window is not applied to the samples in this mode; its sum is what setBinWeights uses.
    makeCosineSumWindow(window_.data(), windowLength_, normaliseWindow != 0);
    kernelTaps_ = 2 * kernelHalfWidth + 1;
    kernelHalfTaps_ = kernelHalfWidth;
    // There can be no more distinct windows than bins, so half + 1 entries suffice for the lengths
    // as well.
    binWindowIndex_ = std::make_unique<int[]>(half + 1);
    windowLengths_ = std::make_unique<int[]>(half + 1);

    const int shortest = shortKernelLength(sampleRate_);
    const float binHz = static_cast<float>(sampleRate_) * 0.5f / static_cast<float>(half);
    // With 2048 points at 44.1 kHz a bin is 21.5 Hz wide, so the blend runs from bin 9 to bin 46.
    const int lowBin = static_cast<int>(std::floor(200.0f / binHz));
    const int highBin = static_cast<int>(std::floor(1000.0f / binHz));
    const float slope = 1.0f / static_cast<float>(highBin - lowBin);
    int index = -1, previous = -1;
    for (int k = 0; k <= half; ++k) {
        float t = 1.0f;
        if (k <= lowBin) {
            t = 0.0f;
        } else if (k <= highBin) {
            t = static_cast<float>(k - lowBin) * slope;
        }
        // Continuing with those numbers and a full window of 2048, bin 28 has t = 19/37 and a
        // length of 1522, made odd as 1523.
        int length =
            static_cast<int>(static_cast<float>(windowLength_) + static_cast<float>(shortest - windowLength_) * t);
        // An odd length has a true centre sample. It can reach fftSize + 1, which is why shape has
        // one element more than the transform.
        if (length % 2 == 0)
            ++length;
        // Neighbouring bins of equal length share one kernel. Comparing with the previous bin is
        // enough, because the length changes in one direction only as k rises.
        if (length != previous) {
            ++index;
            previous = length;
        }
        binWindowIndex_[k] = index;
        windowLengths_[index] = length;
    }
    windowCount_ = index + 1;
    kernels_ = std::make_unique<float[]>(static_cast<std::size_t>(windowCount_) * kernelTaps_);

    std::vector<float> shape(n + 1);
    std::vector<float> placed(n);
    for (int j = 0; j < windowCount_; ++j) {
        const int length = windowLengths_[j];
        const int centre = (length - 1) / 2;
        makeCosineSumWindow(shape.data(), length, true);
        std::fill(placed.begin(), placed.end(), 0.0f);
        if (centredWindow_ != 0) {
            // Centre sample at 0, the first half wrapped to the end; the last sample (below 1e-14) is dropped.
            for (int i = 0; i < centre; ++i) {
                // For length 5 and 8 points, samples 0 and 1 go to positions 6 and 7, and samples
                // 2 and 3 to positions 0 and 1.
                placed[n - centre + i] = shape[i];
                placed[i] = shape[centre + i];
            }
        } else {
            std::copy_n(shape.begin(), std::min(length, n), placed.begin());
        }
        fft_.rdft(n, 1, placed.data());
        float* row = kernels_.get() + static_cast<std::size_t>(j) * kernelTaps_;
        for (int tap = 0; tap < kernelTaps_; ++tap) {
            // The kernel is symmetric, so taps 0 and 40 both read bin 20. A window centred on
            // index 0 has its spectrum in the real parts, so these alone are kept.
            const int bin = std::abs(tap - kernelHalfWidth);
            row[tap] = placed[2 * bin];  // bin 0's real part is element 0 too
        }
    }
}

void MelFeatureCalculator::setBinWeights(int normaliseWindow) {
    const int bins = fftSize_ / 2 + 1;
    binWeights_.assign(bins, 0.0f);
    weightedPower_.assign(bins, 0.0f);
    bandPower_.assign(melBandCount_, 0.0f);
    const auto table = aWeightingGains(sampleRate_);
    std::copy(table.begin(), table.end(), binWeights_.begin());
    // Without normalisation the window still raises each magnitude by half its sum, and the power
    // by the square of that. A Hann window of 1024 samples sums to 511.5, so the weights are
    // divided by 255.75².
    if (normaliseWindow == 0) {
        float sum = 0.0f;
        for (const float w : window_)
            sum += w;
        const float halfSum = 0.5f * sum;
        for (float& weight : binWeights_)
            weight /= halfSum * halfSum;
    }
}

// Writes a sum of three cosines that is 0 at both ends and 0.92 in the middle. The length must be
// at least 2.
void MelFeatureCalculator::makeCosineSumWindow(float* values, int length, bool normalise) {
    float sum = 0.0f;
    const double step = 6.2831854820251465 / (length - 1);
    for (int i = 0; i < length; ++i) {
        const double theta = i * step;
        values[i] = static_cast<float>(0.47 - 0.45 * std::cos(theta) - 0.01 * std::cos(theta + theta) -
                                       0.01 * std::cos(theta * 3.0));
        sum += values[i];
    }
    // Scales the values to a sum of 2, so that a sinusoid of amplitude 1 on a bin shows up with
    // magnitude 1.
    if (normalise) {
        for (int i = 0; i < length; ++i)
            values[i] /= sum * 0.5f;
    }
}

// Returns the normalising factor instead of applying it, unlike makeCosineSumWindow. For 1024
// samples it is 1 / 255.75.
float MelFeatureCalculator::makeHannWindow(float* values, int length, bool normalise) {
    float sum = 0.0f;
    for (int i = 0; i < length; ++i) {
        values[i] = 0.5f - 0.5f * std::cos(static_cast<float>(i) * 6.2831855f / (static_cast<float>(length) - 1.0f));
        sum += values[i];
    }
    return normalise ? 1.0f / (0.5f * sum) : 1.0f;
}

// Reads up to min(windowLength_, fftSize_) samples and fills the whole transform buffer, so
// nothing from the previous frame remains.
void MelFeatureCalculator::placeFrame(const float* frame) {
    const int n = fftSize_;
    const int used = std::min(windowLength_, n);
    float* a = fftBuffer_.data();
    if (variableResolution_ == 0) {
        for (int k = 0; k < used; ++k)
            a[k] = window_[k] * frame[k];
        std::fill(a + used, a + n, 0.0f);
        return;
    }
    // Zero phase: sample h at index 0, the samples before it wrapped to the end.
    const int centre = (used - 1) / 2;
    // No window is multiplied in here; smoothSpectrum does that in the frequency domain. With 1024
    // samples centre is 511: samples 511 to 1021 go to the start, 0 to 510 to the end, and the
    // last two are unused.
    for (int k = 0; k < centre; ++k) {
        a[k] = frame[centre + k];
        a[n - centre + k] = frame[k];
    }
    std::fill(a + centre, a + n - centre, 0.0f);
}

// Convolves every bin with the kernel of its window length, reflecting at DC and Nyquist.
void MelFeatureCalculator::smoothSpectrum() {
    // Multiplying by a window in time equals convolving with its spectrum, and this form allows a
    // different window for each bin.
    const int n = fftSize_;
    const int half = n / 2;
    const float* a = fftBuffer_.data();
    for (int k = 0; k <= half; ++k) {
        const float* taps = kernel(binWindowIndex_[k]);
        float re = 0.0f, im = 0.0f;
        const int first = k - kernelHalfTaps_;
        // True for k from 21 to half - 21, which is nearly the whole spectrum at the usual sizes.
        if (first >= 1 && first + kernelTaps_ - 1 <= half - 1) {
            // Every tap lands on a complex bin with no reflection: the same sums, read in a row.
            const float* bins = a + 2 * first;
            for (int j = 0; j < kernelTaps_; ++j) {
                re += taps[j] * bins[2 * j];
                im += taps[j] * bins[2 * j + 1];
            }
            smoothedSpectrum_[2 * k] = re;
            smoothedSpectrum_[2 * k + 1] = im;
            continue;
        }
        for (int j = 0; j < kernelTaps_; ++j) {
            // With 1024 points, tap 0 of bin 3 reads bin 17, and tap 40 of bin 510 lands on 530
            // and is folded back to 494.
            int v = std::abs(k + j - kernelHalfTaps_);
            if (v > half)
                v = n - v;
            // DC and Nyquist are real and share the first two slots, so they add nothing to the
            // imaginary sum. Reading them as an ordinary pair would mix the two.
            if (v == 0) {
                re += taps[j] * a[0];
            } else if (v == half) {
                re += taps[j] * a[1];
            } else {
                re += taps[j] * a[2 * v];
                im += taps[j] * a[2 * v + 1];
            }
        }
        if (k == 0) {
            smoothedSpectrum_[0] = re;
        } else if (k == half) {
            smoothedSpectrum_[1] = re;
        } else {
            smoothedSpectrum_[2 * k] = re;
            smoothedSpectrum_[2 * k + 1] = im;
        }
    }
    // Copied back once all bins are done, since the loop reads the original spectrum throughout.
    std::copy(smoothedSpectrum_.begin(), smoothedSpectrum_.end(), fftBuffer_.begin());
}

// Leaves the magnitudes behind even when bands is null, which is enough for a following
// computeLoudness. Otherwise bands must have room for melBandCount_ values.
int MelFeatureCalculator::computeMelSpectrum(const float* frame, float* bands) {
    const int n = fftSize_;
    const int half = n / 2;
    float* a = fftBuffer_.data();
    placeFrame(frame);
    fft_.rdft(n, 1, a);
    // Conjugates the bins between DC and Nyquist. The taps are real, so the magnitudes come out
    // the same with either sign.
    for (int k = 1; k < half; ++k)
        a[2 * k + 1] = -a[2 * k + 1];

    // The kernel path divides by n a second time, because a convolution of two unscaled transforms
    // is n times too large. It needs no gain_, as its windows are already normalised.
    const float scale = variableResolution_ == 0
                            ? static_cast<float>(windowLength_) * gain_ / static_cast<float>(n)
                            : static_cast<float>(windowLength_) / static_cast<float>(n) / static_cast<float>(n);
    for (int j = 0; j < n; ++j)
        a[j] *= scale;
    if (variableResolution_ != 0)
        smoothSpectrum();

    magnitude_[0] = std::abs(a[0]);
    magnitude_[half] = std::abs(a[1]);
    for (int k = 1; k < half; ++k)
        magnitude_[k] = std::sqrt(a[2 * k] * a[2 * k] + a[2 * k + 1] * a[2 * k + 1]);

    if (bands == nullptr)
        return 0;
    for (int b = 0; b < melBandCount_; ++b) {
        const auto [first, last] = bandBins_[b];
        float sum = 0.0f;
        for (int k = first; k <= last; ++k)
            sum += filterbank(k, b) * magnitude_[k];
        // The weights act on magnitudes, not on power, hence the factor 20. The floor keeps an
        // empty band from reaching the logarithm of 0.
        bands[b] = 20.0f * std::log10(std::max(bandFloor, sum));
        if (mode_ == 1) {
            // Bands beyond the stored ranges (the 24 kHz vocoder's 100 bands over 93 stored) carry no
            // weights either: they sit at the bottom of the scale.
            const auto [lower, upper] = bandRanges_[b];
            // Maps lower to -1 and upper to 1 without clamping: -25 dB in a range of -100 to 0
            // becomes 0.5, and levels outside the range go beyond ±1.
            bands[b] = upper > lower ? (bands[b] - lower) / (upper - lower) * 2.0f - 1.0f : -1.0f;
        }
    }
    return 0;
}

// Uses the magnitudes of the latest computeMelSpectrum call, so that must have run for the same
// frame.
float MelFeatureCalculator::computeLoudness() {
    // Without per-bin weighting there is nothing to measure, and the result is the same -80 that
    // silence gives.
    if (binWeights_.empty())
        return -80.0f;
    const int bins = fftSize_ / 2 + 1;
    for (int j = 0; j < bins; ++j)
        weightedPower_[j] = magnitude_[j] * magnitude_[j] * binWeights_[j];
    float total = 0.0f;
    for (int b = 0; b < melBandCount_; ++b) {
        const auto [first, last] = bandBins_[b];
        float energy = 0.0f;
        for (int k = first; k <= last; ++k)
            energy += filterbank(k, b) * weightedPower_[k];
        bandPower_[b] = energy;
        total += energy;
    }
    // The mean band energy in decibels plus a fixed offset: a mean of 0.001 gives -15. Silence
    // makes the logarithm minus infinity, which the maximum lifts to -80; NaN needs its own test
    // because std::max would let it through.
    const float loudness = 10.0f * std::log10(total / static_cast<float>(melBandCount_)) + 15.0f;
    return std::isnan(loudness) ? -80.0f : std::max(loudness, -80.0f);
}

// Expects levels in decibels, not the -1 to 1 scale of mode 1, and overwrites them with natural
// logarithms. The two arrays must not overlap, since bands is read again for each coefficient.
void MelFeatureCalculator::computeMfcc(float* bands, float* coefficients) const {
    const int count = melBandCount_;
    for (int i = 0; i < count; ++i) {
        // The added 1e-5 bounds the logarithm from below: a band at -140 dB gives about -11.5, and
        // one at 0 dB gives almost 0.
        const float amplitude = std::pow(10.0f, bands[i] / 20.0f);
        bands[i] = std::log(static_cast<float>(static_cast<double>(amplitude) + 1e-5));
    }
    // The sums run in double: 150 float additions of values near -11.5 (the -100 dB floor) would leave the
    // first coefficient off by up to 1e-4, as much as a quiet frame's difference from silence.
    const float scale = 2.0f / std::sqrt(static_cast<float>(2 * count));
    for (int k = 0; k < count; ++k) {
        const float* cosines = dctCosines_.data() + static_cast<std::size_t>(k) * count;
        double sum = 0.0;
        for (int i = 0; i < count; ++i)
            sum += static_cast<double>(cosines[i] * bands[i]);
        // The scale equals sqrt(2 / count), 0.158 for 80 bands, and applies to coefficient 0 as
        // well.
        coefficients[k] = static_cast<float>(sum) * scale;
    }
}

}  // namespace kestrane::signal

/*
 * Tracks pitch over time: it keeps the recent signal in a ring, decimated where the rate calls for
 * it, and turns the window around a requested time into a decibel spectrum with its local floor
 * removed, from which a lag and a voicing decision are drawn. pushSamples writes the ring and
 * advances the clock; analyseFrame places its window against that clock, so the samples around a
 * time have to be pushed before it is analysed. The constructor fixes mode, rate and frame length
 * and sizes the work arrays that the analysis steps share.
 */
#include "kestrane/signal/F0Tracker.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrane::signal {

namespace {

// The analysis rate the tracker decimates an input rate to, by mode.
double analysisRateFor(float inputRate, int mode) {
    double rate = 11025.0;
    if (inputRate == 12000.0f || inputRate == 24000.0f || inputRate == 48000.0f)
        rate = 12000.0;
    if (inputRate == 16000.0f || inputRate == 32000.0f)
        rate = 16000.0;
    if (mode == 5)
        rate = 22050.0;
    if (mode == 1 || mode == 7)
        rate = std::min(static_cast<double>(inputRate), 48000.0);
    return rate;
}

int decimationFactorFor(float inputRate, double analysisRate) {
    // The small addition keeps a quotient just under a whole number from truncating one too low.
    // 44100 to 11025 gives 4, while 8000 to 11025 gives 0, which the callers treat as no
    // decimation.
    return static_cast<int>(inputRate / analysisRate + 1e-8);
}

// Below this the lowest pitch would give windows longer than any voice needs (and 0 would divide by zero).
constexpr float lowestWindowPitch = 30.0f;

template <class Traits>
int windowLengthFor(int mode, bool lowLatency, float lowestPitch, float startingPitch) {
    // Lengths count samples at 44100 Hz whatever the analysis rate; the constructor scales them
    // down. Mode 5 spans five periods of the starting pitch, so 100 Hz gives 2205, and modes 6 and
    // 7 span three periods of the lowest pitch, so 50 Hz gives 2646.
    switch (mode) {
        case 1: return 1397;
        case 3: return 4097;
        case 4: return 176;
        case 5: return static_cast<int>(220500.0f / std::max(startingPitch, 30.0f));
        case 6:
        case 7: {
            const float lowest = std::max(lowestPitch, lowestWindowPitch);
            if constexpr (Traits::reciprocalLowestPitch)
                return static_cast<int>((3.0f / lowest) * 44100.0f);
            return static_cast<int>(132300.0f / lowest);
        }
        default: return lowLatency ? 2561 : 2817;
    }
}

}  // namespace

template <class Traits>
bool BasicF0Tracker<Traits>::supportsRate(float inputRate, int mode) {
    // Written as a negation so that NaN is refused too.
    if (!(inputRate >= 8000.0f && inputRate <= 48000.0f))
        return false;
    const int factor = decimationFactorFor(inputRate, analysisRateFor(inputRate, mode));
    return factor <= 1 || !multirateCoefficients(factor, inputRate).empty();
}

template <class Traits>
BasicF0Tracker<Traits>::BasicF0Tracker(const Parameters& parameters, float inputRate)
    : parameters_(parameters), inputRate_(inputRate) {
    mode_ = std::clamp(static_cast<int>(parameters.getParameter(133, 0.0f)), 0, 10);
    bestPeak_ = mode_ == 1;
    alternativeVoicing_ = mode_ == 7 || mode_ == 10;
    usable_ = supportsRate(inputRate, mode_);
    ring_.assign(ringSize, 0.0f);

    analysisRate_ = analysisRateFor(inputRate, mode_);
    // A refused rate keeps the table's analysis rate, so the sizes below stay sane; it never analyses.
    decimationFactor_ = usable_ ? decimationFactorFor(inputRate, analysisRate_) : 1;
    if (decimationFactor_ > 1) {
        decimator_ = BasicMultirateFilter<Traits>::create(decimationFactor_, inputRate);
        // Brings the filter's delay from input samples to decimated ones, the unit analyseFrame
        // counts in.
        decimatorDelay_ = decimator_->delay() / decimationFactor_;
    } else {
        decimationFactor_ = 1;
        if (usable_)
            analysisRate_ = inputRate;
    }

    lowLatency_ = parameters.getParameter(134, 0.0f) != 0.0f;
    windowType_ = lowLatency_ ? WindowType::WarpedCosine4 : WindowType::Cosine4;
    // Position of the analysed frame in the array given to analyseFrame. At 5 that array needs at
    // least six entries and correctWindow runs; at 0 there is no previous frame and no correction.
    frameIndex_ = lowLatency_ ? 0 : 5;
    lowestPitch_ = parameters.getParameter(12, 0.0f);
    highestPitch_ = parameters.getParameter(14, 0.0f);
    startingPitch_ = parameters.getParameter(13, 0.0f);

    windowLength_ = windowLengthFor<Traits>(mode_, lowLatency_, lowestPitch_, startingPitch_);
    halfWindow_ = (windowLength_ - 1) / 2;
    const int q = std::max(1, static_cast<int>(44100.0 / analysisRate_ + 1e-8));
    // Clearing the low bit makes the frame length odd, so the window has a middle sample with
    // equally many on both sides. At 11025 Hz a length of 2817 gives q 4, even 704 and a frame of
    // 705, with 352 to each side.
    const int even = static_cast<int>(static_cast<float>(windowLength_ - 1) / static_cast<float>(q)) & ~1;
    frameLength_ = even + 1;
    halfFrameLength_ = even / 2;
    frame_.assign(frameLength_, 0.0f);
    if (mode_ == 3)
        earlierFrame_.assign(frameLength_, 0.0f);

    // One analysis of silence sizes every work array and the analysers' kernels, so that frames allocate nothing.
    const int bins = spectrumOf(frame_.data(), power_, spectrum_);
    if (mode_ == 3)
        plainAnalyser_.powerSpectrum(frame_.data(), frameLength_, windowType_, earlierPower_, bins_, earlierSpectrum_,
                                     oversampling_);
    prepareWorkArrays(bins);
}

template <class Traits>
void BasicF0Tracker<Traits>::prepareWorkArrays(int bins) {
    bins_ = bins;
    flat_.assign(bins, 0.0f);
    rawDecibels_.assign(bins, 0.0f);
    floor_.assign(bins, 0.0f);
    correlation_.assign(2 * static_cast<std::size_t>(bins) + 2, 0.0f);
    taper_.assign(bins, 0.0f);
    for (int j = 1; j < bins; ++j) {
        const float s = static_cast<float>(std::sin((static_cast<double>(bins - j) / bins) * std::numbers::pi * 0.5));
        taper_[j] = s * s;
    }
    const float nyquist = static_cast<float>(analysisRate_ / 2.0);
    const float low = std::max(80.0f, 4.0f * nyquist / bins);
    const float high = std::max(low, 5.0f * nyquist / bins);
    // Has to stay the same formula as the upper-range width in buildFloor, which picks this kernel
    // when the widths are equal. With 512 bins up to 5512.5 Hz, low and high are both 80 and the
    // half width is 14.
    floorKernelHalfWidth_ = static_cast<int>((high + low) / nyquist * bins);
    floorKernel_.assign(floorKernelHalfWidth_ + 1, 0.0f);
    float sum = 0.0f;
    for (int d = 0; d <= floorKernelHalfWidth_; ++d) {
        const float v = 1.0f - static_cast<float>(d) / floorKernelHalfWidth_;
        floorKernel_[d] = v * v;
        sum += floorKernel_[d];
    }
    // The sum covers the centre and one side; doubling it counts the centre weight of 1 twice, so
    // one comes off.
    floorKernelSum_ = 2.0f * sum - 1.0f;
}

// Calling this early with the largest block keeps pushSamples from allocating later. Without a
// decimator the buffer is not used and stays as it is.
template <class Traits>
void BasicF0Tracker<Traits>::reserveBlock(int count) {
    if (decimator_ && count + 1 > static_cast<int>(decimated_.size()))
        decimated_.resize(count + 1);
}

template <class Traits>
void BasicF0Tracker<Traits>::pushSamples(const float* samples, int count) {
    if (samples == nullptr || count <= 0)
        return;
    const float* source = samples;
    int produced = count;
    if (decimator_) {
        reserveBlock(count);
        produced = decimator_->process(count, samples, decimated_.data());
        source = decimated_.data();
    }
    for (int i = 0; i < produced; ++i) {
        ring_[writePosition_] = source[i];
        if (++writePosition_ == ringSize)
            writePosition_ = 0;
    }
    samplesWritten_ += produced;
    ringEndTime_ += produced / analysisRate_;
}

// samples counts at the analysis rate, not the input rate. The ring's contents and write position
// stay, so this changes just the time at which the ring is taken to end.
template <class Traits>
void BasicF0Tracker<Traits>::setClock(std::int64_t samples) {
    samplesWritten_ = samples;
    ringEndTime_ = static_cast<double>(samples) / analysisRate_;
}

template <class Traits>
void BasicF0Tracker<Traits>::copyFrame(int start, float* out) const {
    // start must lie inside the ring, and the frame may not be longer than it. A frame running
    // past the end is copied in two pieces: with 100 samples left of 705, the other 605 come from
    // the front.
    const int first = std::min(frameLength_, ringSize - start);
    std::copy_n(ring_.data() + start, first, out);
    std::copy_n(ring_.data(), frameLength_ - first, out + first);
}

template <class Traits>
bool BasicF0Tracker<Traits>::silent(const float* frame, int length) {
    return std::all_of(frame, frame + length, [](float x) { return x == 0.0f; });
}

template <class Traits>
void BasicF0Tracker<Traits>::removeMean(float* frame, int length) {
    float sum = 0.0f;
    for (int i = 0; i < length; ++i)
        sum += frame[i];
    const float mean = sum / static_cast<float>(length);
    for (int i = 0; i < length; ++i)
        frame[i] -= mean;
}

template <class Traits>
int BasicF0Tracker<Traits>::spectrumOf(const float* frame, std::vector<float>& power, std::vector<float>& spectrum) {
    int bins = 0;
    if (mode_ == 4 || mode_ == 5 || mode_ == 7) {
        plainAnalyser_.powerSpectrum(frame, frameLength_, windowType_, power, bins, spectrum, oversampling_);
    } else {
        multiResolutionAnalyser_.compute(frame, frameLength_, windowType_, power, bins, &spectrum, oversampling_,
                                         static_cast<float>(analysisRate_));
    }
    return bins;
}

template <class Traits>
int BasicF0Tracker<Traits>::analyseFrame(double time, Frame* const* frames) {
    Frame& frame = *frames[frameIndex_];
    frame.flags |= frameBits::pitch;
    if (!usable_) {
        frame.pitch = 0.0f;
        return 0;
    }
    const double rate = analysisRate_;
    // Distance from the ring's end in samples, rounded to the nearest: a time 0.04 s before it at
    // 11025 Hz gives -441. The ring must still hold the whole window, since the wrapped index
    // below lands on some sample in either case.
    const auto offset = static_cast<std::int64_t>(
        std::floor(static_cast<double>(static_cast<float>((time - ringEndTime_) * rate)) + 0.5));
    std::int64_t centre = writePosition_ + offset + decimatorDelay_;
    if (lowLatency_)
        centre -= 512 / decimationFactor_;
    // The remainder of a negative number is not positive in C++, so the ring size is added and the
    // remainder taken again: -50 becomes ringSize - 50.
    const int start = static_cast<int>(((centre - halfFrameLength_) % ringSize + ringSize) % ringSize);
    copyFrame(start, frame_.data());

    if (silent(frame_.data(), frameLength_)) {
        frame.pitch = 0.0f;
        voicedRun_ = 0;
        // Silence still enters the history and runs the window correction, so both keep moving
        // with time; the exits for an unusable rate or a failed transform skip them.
        pushHistory(0.0f, frame.descriptor() != nullptr ? frame.descriptor()->voicingConfidence : 0.0f);
        if (frameIndex_ > 4)
            correctWindow(frames, false);
        return 0;
    }
    removeMean(frame_.data(), frameLength_);
    const int bins = spectrumOf(frame_.data(), power_, spectrum_);
    if (bins != bins_ || bins < 4) {  // the frame length is fixed, so this only guards a failed transform
        frame.pitch = 0.0f;
        return 0;
    }
    if (mode_ == 3)
        weightByPhaseDeviation(start == 0 ? ringSize - 1 : start - 1, bins);
    const float nyquist = static_cast<float>(rate / 2.0);
    // buildFloor reads the raw decibels and flatten needs both those and the floor, so these three
    // keep this order.
    toDecibels(bins);
    buildFloor(bins, nyquist);
    flatten(bins, nyquist);

    const int limit = lagLimit(bins, nyquist);
    autocorrelate(bins, limit);
    const float at = static_cast<float>(time / 1000.0 * parameters_.duration());
    Frame* previous = frameIndex_ > 0 ? frames[frameIndex_ - 1] : nullptr;
    const LagChoice choice = chooseLag(frame, previous, bins, limit, nyquist, at);
    judgeVoicing(frame, previous, choice, bins, limit, nyquist, at);
    if (frameIndex_ > 4)
        correctWindow(frames, choice.force);
    return 0;
}

template <class Traits>
void BasicF0Tracker<Traits>::weightByPhaseDeviation(int earlierStart, int bins) {
    copyFrame(earlierStart, earlierFrame_.data());
    // A silent earlier frame has no phase to compare with: the weighting is skipped for this frame.
    if (silent(earlierFrame_.data(), frameLength_))
        return;
    removeMean(earlierFrame_.data(), frameLength_);
    int earlierBins = 0;
    plainAnalyser_.powerSpectrum(earlierFrame_.data(), frameLength_, windowType_, earlierPower_, earlierBins,
                                 earlierSpectrum_, oversampling_);
    const auto phase = [](const std::vector<float>& packed, int k) {
        if (k == 0)
            return std::atan2(0.0f, packed[0]);
        return std::atan2(packed[2 * k + 1], packed[2 * k]);
    };
    const int common = std::min(bins, earlierBins);
    for (int k = 0; k < common; ++k) {
        const double before = phase(earlierSpectrum_, k);
        const double now = phase(spectrum_, k);
        double d = now - before;
        if (now > before + std::numbers::pi)
            d -= 2.0 * std::numbers::pi;
        if (now < before - std::numbers::pi)
            d += 2.0 * std::numbers::pi;
        // The phase advance over one sample gives a frequency, and e is its distance from the
        // bin's own, in bins. 44100 and 22050 cancel out, so the analysis rate does not matter. A
        // distance of 0 leaves the power alone, 1 halves it and 2 divides it by 9.
        const double e = std::fabs(d / (2.0 * std::numbers::pi) * 44100.0 - static_cast<double>(k) / bins * 22050.0) /
                         22050.0 * bins;
        power_[k] = static_cast<float>(power_[k] / (1.0 + e * e * e));
    }
}

template <class Traits>
void BasicF0Tracker<Traits>::toDecibels(int bins) {
    for (int k = 0; k < bins; ++k) {
        // Zero power has no finite logarithm, so it is set to -200 dB; an amplitude of 32768 is 0
        // dB and 3276.8 is -20.
        flat_[k] = power_[k] == 0.0f
                       ? -200.0f
                       : static_cast<float>(20.0 * std::log10(static_cast<double>(std::sqrt(power_[k]) / 32768.0f)));
    }
    std::copy_n(flat_.begin(), bins, rawDecibels_.begin());
}

template <class Traits>
void BasicF0Tracker<Traits>::buildFloor(int bins, float nyquist) {
    const float* level = rawDecibels_.data();
    float* floorCurve = floor_.data();
    std::fill_n(floorCurve, bins, 0.0f);
    if (bins - 1 <= 1)
        return;
    const float low = std::max(80.0f, 4.0f * nyquist / bins);
    const float high = std::max(low, 5.0f * nyquist / bins);
    const float bin700 = 700.0f / nyquist * bins;
    const int bin50 = static_cast<int>(std::floor(50.0f / nyquist * bins + 0.5f));
    int lastMaximum = 0;
    int previousMinimum = 0;
    for (int k = 1; k <= bins - 2; ++k) {
        if (level[k] >= level[k - 1] && level[k] >= level[k + 1]) {
            lastMaximum = k;
            continue;
        }
        if (!(level[k] <= level[k - 1] && level[k] <= level[k + 1]))
            continue;
        // The averaging width grows with frequency up to 700 Hz: with 512 bins up to 5512.5 Hz it
        // reaches 7 bins to either side at the bottom and 14 from 700 Hz on.
        const int halfWidth =
            std::max(1, bin700 > lastMaximum ? static_cast<int>((high * lastMaximum / bin700 + low) / nyquist * bins)
                                             : static_cast<int>((high + low) / nyquist * bins));
        const int last = std::min(lastMaximum + halfWidth, bins - 1);
        float v = 0.0f;
        // The prepared kernel has no fade near DC, so its window has to stay clear of bins 0 to 2,
        // which the other branch weights down.
        if (halfWidth == floorKernelHalfWidth_ && lastMaximum - halfWidth > 2) {
            float sum = 0.0f;
            for (int j = lastMaximum - halfWidth; j <= last; ++j)
                sum += floorKernel_[std::abs(j - lastMaximum)] * level[j];
            v = sum / floorKernelSum_;
        } else {
            float sum = 0.0f;
            float weights = 0.0f;
            for (int j = lastMaximum - halfWidth; j <= last; ++j) {
                const float taper = (1.0f - static_cast<float>(std::abs(j - lastMaximum)) / halfWidth) *
                                    std::min(1.0f, static_cast<float>(std::abs(j)) / 3.0f);
                const float weight = taper * taper;
                sum += weight * level[std::min(std::abs(j), bins - 1)];
                weights += weight;
            }
            v = weights != 0.0f ? sum / weights : sum;
        }
        if (mode_ == 7)
            v -= 5.0f;
        // Lowers the floor around 50 Hz by a triangle that peaks with 6 dB at bin50: with bin50 at
        // 5, a minimum at bin 3 takes off 3.6 dB. When bin50 is 0 the test fails, which prevents a
        // division by zero.
        if (2 * bin50 > k)
            v -= (1.0f - static_cast<float>(std::abs(bin50 - k)) / bin50) * 6.0f;
        for (int j = previousMinimum; j < k; ++j)
            floorCurve[j] = v;
        // Softens the step between two floor segments in quarters: from -60 to -40 it passes -55,
        // -50 and -45.
        if (previousMinimum > 2 && previousMinimum + 2 < bins) {
            const float before = floorCurve[previousMinimum - 2];
            floorCurve[previousMinimum - 1] = before + 0.25f * (v - before);
            floorCurve[previousMinimum] = before + 0.5f * (v - before);
            floorCurve[previousMinimum + 1] = before + 0.75f * (v - before);
        }
        previousMinimum = k;
    }
    if (previousMinimum == 0) {
        std::fill_n(floorCurve, bins, 0.0f);
        return;
    }
    std::fill(floorCurve + previousMinimum, floorCurve + bins, floorCurve[previousMinimum - 1]);
}

template <class Traits>
void BasicF0Tracker<Traits>::flatten(int bins, float nyquist) {
    float* a = flat_.data();
    const float* raw = rawDecibels_.data();
    for (int k = 0; k < bins; ++k)
        a[k] = std::max(0.0f, raw[k] - floor_[k]);

    // The first lobe (DC and what leans on it) may not stand above the rest of the spectrum.
    int firstMinimum = 0;
    for (int k = 1; k <= bins - 2; ++k) {
        if (a[k] <= a[k - 1] && a[k] <= a[k + 1]) {
            firstMinimum = k;
            break;
        }
    }
    // If no minimum was found, firstMinimum is 0, rest includes a[0] and nothing is scaled.
    // Otherwise an a[0] of 40 against a rest of 20 halves the bins before the minimum.
    const float rest = std::max(0.0f, *std::max_element(a + firstMinimum, a + bins));
    if (a[0] > rest) {
        const float scale = rest / a[0];
        for (int k = 0; k < firstMinimum; ++k)
            a[k] *= scale;
    }

    float loudest = -1e10f;
    for (int k = 0; k < bins; ++k)
        loudest = std::max(loudest, raw[k]);
    for (int k = 0; k < bins; ++k) {
        const float f = static_cast<float>(k) / bins * nyquist;
        // How far a bin may lie below the loudest before it is damped, 35 dB at 225 Hz. At 10 dB
        // beyond that its value is divided by 6. The boost further down gives 1.5 times at 10 dB
        // under the loudest bin and 2 times at the loudest itself.
        const float allowance = f < 150.0f ? 30.0f : f < 300.0f ? 40.0f - (300.0f - f) * 10.0f / 150.0f : 40.0f;
        if (loudest - allowance > raw[k])
            a[k] /= (loudest - allowance - raw[k]) * 0.5f + 1.0f;
        if (raw[k] > loudest - 20.0f)
            a[k] *= (raw[k] - (loudest - 20.0f)) / 20.0f + 1.0f;
    }
    const float peak = std::max(0.0f, *std::max_element(a, a + bins));
    // Set after the scaling above, which would otherwise change these bins, but before the factor
    // of 10: a peak of 30 ends as 300, 270 and 0.
    a[0] = peak;
    a[1] = 0.9f * peak;
    a[2] = 0.0f;
    for (int k = 0; k < bins; ++k)
        a[k] *= 10.0f;
}

template <class Traits>
int BasicF0Tracker<Traits>::lagLimit(int bins, float nyquist) const {
    if (mode_ == 4 || mode_ == 5 || mode_ == 7)
        return static_cast<int>(0.9 * bins);
    // Turns 3000 Hz into a number of bins: 512 bins up to 5512.5 Hz give 278.
    return static_cast<int>(std::min(nyquist, 3000.0f) / nyquist * bins);
}

template <class Traits>
void BasicF0Tracker<Traits>::pushHistory(float pitch, float confidence) {
    // Both histories shift together, so one index means the same frame in both.
    std::rotate(pitchHistory_.begin(), pitchHistory_.begin() + 1, pitchHistory_.end());
    std::rotate(confidenceHistory_.begin(), confidenceHistory_.begin() + 1, confidenceHistory_.end());
    pitchHistory_.back() = pitch;
    confidenceHistory_.back() = confidence;
}

// Compares neighbours, not the whole spread: with pairs at 2, voiced values of 100, 115 and 130
// pass though they span 30. pairs must stay below historyLength, or the index runs off the front.
template <class Traits>
bool BasicF0Tracker<Traits>::historyStable(int pairs) const {
    if (!(pitchHistory_.back() > noPitch))
        return false;
    for (int i = historyLength - 1; i > historyLength - 1 - pairs; --i) {
        if (!(pitchHistory_[i - 1] > noPitch) || std::fabs(pitchHistory_[i - 1] - pitchHistory_[i]) > 20.0f)
            return false;
    }
    return true;
}

// The member templates are defined in this source file, so a traits type needs its line here to
// link.
template class BasicF0Tracker<TransRTTraits>;
template class BasicF0Tracker<F0RTTraits>;

}  // namespace kestrane::signal

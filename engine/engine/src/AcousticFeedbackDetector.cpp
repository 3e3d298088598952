/*
 * Watches audio blocks for acoustic howl: a lone spectral peak that stands far above both the
 * average power and its own octave, and keeps about the same frequency for roughly two seconds'
 * worth of blocks. process() takes a block through a level gate, a windowed FFT, peak picking, two
 * ratio measurements and a decision. The steps hand results on in member lists that they append to
 * and endBlock() empties, so their order matters. The frequency history outlives the block;
 * silence or an outlying frequency restarts it.
 */
#include "kestrane/engine/AcousticFeedbackDetector.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

namespace kestrane::core {
namespace {

// RMS with full scale at 1, so about -44 dB.
constexpr double levelGate = 0.006;
constexpr float flatness = 2.220446e-16f;
constexpr std::int32_t lowestPeakBin = 7;
constexpr std::int32_t highestFrequency = 16000;

// Two empty bins at minus infinity dB differ by a non-number, so above and below are both false
// and the pair reads as flat.
bool above(float x, float y) { return std::fabs(x - y) >= flatness && x > y; }
bool below(float x, float y) { return std::fabs(x - y) >= flatness && x < y; }
// Plain equality in which any two non-numbers, or a non-number and a number, count as equal.
bool sameLevel(float x, float y) { return std::isnan(x) || std::isnan(y) || x == y; }

}  // namespace

AcousticFeedbackDetector::AcousticFeedbackDetector(std::int32_t sampleRate)
    : sampleRate_(sampleRate), fftInput_(maxBlockSize, 0.0f) {
    window_.reserve(maxBlockSize);
    spectrum_.reserve(binCount);
    peakBins_.reserve(binCount);
    for (auto* list : {&paprValues_, &phprValues_, &decibels_, &peakMagnitudes_}) {
        list->reserve(fftSize);
    }
    for (auto* list : {&paprBins_, &phprBins_, &paprCandidates_, &phprCandidates_, &peaks_, &common_}) {
        list->reserve(fftSize);
    }
    magnitudes_.reserve(fftSize);
    // Room for the longest history any frame size can ask for, so the audio thread never grows it.
    history_.reserve(static_cast<std::size_t>(std::max(0, 2 * sampleRate_)) / minFrameSize + 1);
    fft_.init(fftSize);
}

// Counts the blocks that fit into two seconds, rounded down: 48000 Hz and 1024 frames give 96000 /
// 1024 = 93.
void AcousticFeedbackDetector::setHistoryLength(std::size_t frameSize) {
    frameSize = std::max(frameSize, minFrameSize);  // shorter blocks would outgrow the reserved history
    historyLength_ =
        static_cast<std::int32_t>((2.0f * static_cast<float>(sampleRate_)) / static_cast<float>(frameSize));
    // Capacity only grows, so it is not below the length that decide() waits for.
    historyCapacity_ = std::max(historyCapacity_, static_cast<std::size_t>(std::max(historyLength_, 0)));
}

void AcousticFeedbackDetector::setFrameSize(std::size_t frameSize) {
    frameSize = std::clamp<std::size_t>(frameSize, minFrameSize, maxBlockSize);
    if (frameSize == frameSize_) {
        return;
    }
    setHistoryLength(frameSize);
    buildWindow(std::min<std::size_t>(frameSize, fftSize));
    frameSize_ = frameSize;
}

// Builds an exact Blackman window: about 0.007 at both ends, close to 1 in the middle. The taper
// limits leakage, which would otherwise smear a tone over many bins and hide how narrow it is.
void AcousticFeedbackDetector::buildWindow(std::size_t length) {
    constexpr float a0 = 0.4265907f;
    constexpr float a1 = 0.4965606f;
    constexpr float a2 = 0.07684867f;
    window_.assign(length, 1.0f);
    if (length < 2) {
        return;  // a one-sample window has no shape
    }
    const double step = 1.0 / static_cast<double>(length - 1);
    for (std::size_t i = 0; i < length; ++i) {
        const auto first = static_cast<float>(static_cast<double>(i) * (2.0 * std::numbers::pi) * step);
        const auto second = static_cast<float>(static_cast<double>(i) * (4.0 * std::numbers::pi) * step);
        window_[i] = std::fma(a2, std::cos(second), std::fma(-a1, std::cos(first), a0));
    }
}

void AcousticFeedbackDetector::process(const float* samples, std::size_t count) {
    if (count == 0) {
        return;
    }
    count = std::min(count, maxBlockSize);
    // Without an announced size, the first block sets the history length; later changes of block
    // size reach it only through setFrameSize().
    if (historyLength_ == 0) {
        setHistoryLength(count);
    }
    float energy = 0.0f;
    for (std::size_t i = 0; i < count; ++i) {
        energy += samples[i] * samples[i];
    }
    rmsLevel_ = std::sqrt(energy / static_cast<float>(count));
    // Written as a negation so that a level that is not a number also counts as silence.
    if (!(static_cast<double>(rmsLevel_) > levelGate)) {
        feedbackDetected_ = false;
        feedbackFrequency_ = 0.0f;
        wasSilent_ = true;
        return;
    }
    // The first loud block after silence starts a new history, so howls on either side of a pause
    // are not added together.
    if (wasSilent_) {
        history_.clear();
        feedbackDetected_ = false;
        feedbackFrequency_ = 0.0f;
        wasSilent_ = false;
    }
    computeSpectrum(samples, count);
    findPeaks();
    measurePeaks();
    decide();
    endBlock();
}

void AcousticFeedbackDetector::computeSpectrum(const float* samples, std::size_t count) {
    const std::size_t analysed = std::min<std::size_t>(count, fftSize);
    // The window follows the blocks actually analysed, whatever frame size was announced.
    if (!windowReady_ || window_.size() != analysed) {
        buildWindow(analysed);
        windowReady_ = true;
        frameSize_ = count;
    }
    for (std::size_t i = 0; i < analysed; ++i) {
        // Only the first part is written when a block is shorter than the FFT; the rest must still
        // be zero from endBlock(), or old samples would leak into this spectrum.
        fftInput_[i] = samples[i] * window_[i];
    }
    fft_.forward(std::span<const float>(fftInput_.data(), fftSize));
    fft_.getMagnitudes(magnitudes_);
    spectrum_.assign(magnitudes_.begin(), magnitudes_.begin() + binCount);
}

// Walks the spectrum in dB, alternating between climbing to a peak and descending to a valley,
// then keeps the bins of the strongest peaks. For 0, 0, 1, 3, 2, 4 it records index 3 when the 2
// shows the fall; the closing 4 is not recorded because nothing falls after it.
void AcousticFeedbackDetector::findPeaks() {
    const std::size_t k = spectrum_.size();
    decibels_.clear();
    for (float magnitude : spectrum_) {
        decibels_.push_back(20.0f * std::log10(magnitude));
    }
    // Skips a flat start, which has no direction to follow.
    std::size_t j = 1;
    while (j < k && sameLevel(decibels_[j], decibels_[j - 1])) {
        ++j;
    }
    peaks_.clear();
    if (j >= k || j + 1 >= k) {
        return;
    }
    std::size_t candidate = j;
    float value = decibels_[j + 1];
    bool peakMode = true;
    for (std::size_t i = j + 1; i < k; ++i) {
        const auto rising = peakMode ? above : below;
        if (rising(decibels_[i], decibels_[i - 1])) {
            candidate = i;
            value = decibels_[i];
        }
        if (rising(value, decibels_[i])) {
            if (peakMode) {
                peaks_.push_back(static_cast<std::int32_t>(candidate));
            }
            // Steps back so that the same bin is looked at again in the opposite mode; otherwise
            // the turning point itself would be missed.
            --i;
            candidate = i;
            value = decibels_[i];
            peakMode = !peakMode;
        }
    }
    peakMagnitudes_.clear();
    for (std::int32_t peak : peaks_) {
        peakMagnitudes_.push_back(spectrum_[static_cast<std::size_t>(peak)]);
    }
    std::sort(peakMagnitudes_.begin(), peakMagnitudes_.end(), std::greater<>());
    if (peakMagnitudes_.size() > strongestPeaks) {
        peakMagnitudes_.resize(strongestPeaks);
    }
    for (float magnitude : peakMagnitudes_) {
        for (std::size_t bin = 0; bin < k; ++bin) {
            if (spectrum_[bin] == magnitude) {
                peakBins_.push_back(static_cast<std::int32_t>(bin));
            }
        }
    }
    std::erase_if(peakBins_, [](std::int32_t bin) { return bin <= lowestPeakBin; });
}

// Measures each peak in dB against the mean power of the spectrum (PAPR) and against the bin an
// octave up (PHPR). A magnitude of 10 over a mean power of 1, or over an octave bin of 1, gives 20
// dB.
void AcousticFeedbackDetector::measurePeaks() {
    float power = 0.0f;
    for (float magnitude : spectrum_) {
        power += magnitude * magnitude;
    }
    power /= static_cast<float>(spectrum_.size());
    const auto half = static_cast<std::int32_t>(spectrum_.size() / 2);
    for (std::int32_t bin : peakBins_) {
        const float peak = spectrum_[static_cast<std::size_t>(bin)];
        paprValues_.push_back(10.0f * std::log10(peak * peak * (1.0f / power)));
        paprBins_.push_back(bin);
        // Keeps 2 * bin inside the spectrum. Peaks in the upper half get no PHPR and so cannot
        // pass decide().
        if (bin < half) {
            const float octave = spectrum_[static_cast<std::size_t>(2 * bin)];
            phprValues_.push_back(10.0f * std::log10(peak * peak / (octave * octave)));
            phprBins_.push_back(bin);
        }
    }
}

// Requires one bin to pass both ratios. Blocks that return early leave the flag, frequency and
// history as they were, so the matching blocks need not be consecutive.
void AcousticFeedbackDetector::decide() {
    for (std::size_t i = 0; i < paprValues_.size(); ++i) {
        if (!(paprValues_[i] < thresholdDb)) {
            paprCandidates_.push_back(paprBins_[i]);
        }
    }
    for (std::size_t i = 0; i < phprValues_.size(); ++i) {
        if (!(phprValues_[i] < thresholdDb)) {
            phprCandidates_.push_back(phprBins_[i]);
        }
    }
    if (paprCandidates_.empty()) {
        return;
    }
    // set_intersection needs sorted input, and the peaks arrive ordered by strength. The bin and
    // value lists stay unsorted because fillMetrics() pairs them by index.
    std::sort(paprCandidates_.begin(), paprCandidates_.end());
    std::sort(phprCandidates_.begin(), phprCandidates_.end());
    common_.clear();
    std::set_intersection(paprCandidates_.begin(), paprCandidates_.end(), phprCandidates_.begin(),
                          phprCandidates_.end(), std::back_inserter(common_));
    std::erase(common_, 0);
    if (common_.empty()) {
        return;
    }
    // Whole hertz per bin; fillMetrics() must divide by the same width to get back to the bin.
    const std::int32_t binWidth = sampleRate_ / fftSize;
    for (std::int32_t& bin : common_) {
        bin *= binWidth;
    }
    std::erase_if(common_, [](std::int32_t frequency) { return frequency > highestFrequency; });
    // Several simultaneous candidates are ambiguous and leave the state untouched.
    if (common_.size() != 1 || common_.front() <= 0) {
        return;
    }
    const auto frequency = static_cast<float>(common_.front());
    if (history_.size() < historyCapacity_) {
        history_.push_back(frequency);
    }
    const HistoryStatistics statistics = historyStatistics();
    const float spread = 3.0f * statistics.deviation;
    // The newest frequency is normally part of the statistics. Ten entries of 500 and a new 600
    // give mean 509.1 and deviation 28.7; 600 exceeds 595.3, so the history is dropped, the 600
    // included.
    if (!(frequency <= statistics.mean + spread && frequency >= statistics.mean - spread)) {
        history_.clear();
    }
    if (history_.size() >= static_cast<std::size_t>(historyLength_)) {
        feedbackDetected_ = true;
        feedbackFrequency_ = history_.back();
        fillMetrics();
    } else {
        feedbackDetected_ = false;
        feedbackFrequency_ = history_.empty() ? 0.0f : history_.back();
    }
}

AcousticFeedbackDetector::HistoryStatistics AcousticFeedbackDetector::historyStatistics() const {
    if (history_.empty()) {
        return {};
    }
    double sum = 0.0;
    double squares = 0.0;
    for (float value : history_) {
        sum += value;
        squares += static_cast<double>(value) * value;
    }
    const auto n = static_cast<double>(history_.size());
    const double mean = sum / n;
    // Rounding can push the difference slightly below zero, which the square root would turn into
    // a non-number.
    const double variance = std::max(0.0, squares / n - mean * mean);
    return {static_cast<float>(mean), static_cast<float>(std::sqrt(variance))};
}

// Runs before endBlock(), while this block's ratio lists are still filled. The maxima cover all
// measured peaks, not just the declared one.
void AcousticFeedbackDetector::fillMetrics() {
    const HistoryStatistics statistics = historyStatistics();
    metrics_.currentFrameSize = frameSize_;
    metrics_.feedbackCacheMeanValue = statistics.mean;
    metrics_.feedbackCacheStdValue = statistics.deviation;
    metrics_.rmsLevel = rmsLevel_;
    metrics_.sampleRate = sampleRate_;
    metrics_.feedbackThreshold = thresholdDb;
    metrics_.fftSize = fftSize;
    metrics_.feedbackFrequency = feedbackFrequency_;
    const std::int32_t binWidth = sampleRate_ / fftSize;
    // A full history takes no new entries, so its last frequency may not be among this block's
    // peaks; the ratio is then marked absent and set to 0. Bin -1 matches nothing.
    const std::int32_t declaredBin = binWidth > 0 ? static_cast<std::int32_t>(feedbackFrequency_) / binWidth : -1;
    auto find = [declaredBin](const std::vector<std::int32_t>& bins, const std::vector<float>& values, bool& has,
                              float& value) {
        const auto found = std::find(bins.begin(), bins.end(), declaredBin);
        has = found != bins.end();
        value = has ? values[static_cast<std::size_t>(found - bins.begin())] : 0.0f;
    };
    find(paprBins_, paprValues_, metrics_.hasPAPR, metrics_.feedbackFreqPAPR);
    find(phprBins_, phprValues_, metrics_.hasPHPR, metrics_.feedbackFreqPHPR);
    auto largest = [](const std::vector<float>& values) {
        return values.empty() ? 0.0f : *std::max_element(values.begin(), values.end());
    };
    metrics_.maxPAPR = largest(paprValues_);
    metrics_.maxPHPR = largest(phprValues_);
}

// Clears contents but keeps the lists' storage, so the next block can refill them without
// allocating.
void AcousticFeedbackDetector::endBlock() {
    for (auto* list : {&peakBins_, &paprBins_, &phprBins_, &paprCandidates_, &phprCandidates_}) {
        list->clear();
    }
    paprValues_.clear();
    phprValues_.clear();
    std::fill(fftInput_.begin(), fftInput_.end(), 0.0f);
    std::fill(spectrum_.begin(), spectrum_.end(), 0.0f);
}

}  // namespace kestrane::core

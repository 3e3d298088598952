/*
 * Measures the level of the signal in up to maxBands frequency bands and publishes the results in
 * a record, leaving the audio untouched. Setting changes lay the bands out anew, either from a
 * base frequency and spacing or from a list of edge pairs, and each layout clears the filters and
 * measurements. processMono filters the block in pieces through each band, then copies averages
 * and peaks into record_. On destruction the slow averages can be saved in decibels.
 */
#include "kestrane/nodes/analysis/VAudioNodeSpectrumAnalyzer.hpp"

#include "analysis/AnalysisFile.hpp"
#include "analysis/RecordPublication.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/NodeSettings.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace kestrane::core::nodes {
namespace {

// As forgetting factors, these span about 1 / (1 - 0.9998) = 5000 samples and about 500000
// samples, or roughly 0.1 s and 10 s at 48 kHz.
constexpr float fastForgetting = 0.9998f;
constexpr float slowForgetting = 0.999998f;
// Applied once per processMono call, so the release time depends on the block length; the distance
// to a lower level halves in about 116 blocks.
constexpr float peakRelease = 0.99401796f;  // exp(-0.006) per block
// Equals -180 dB and keeps measured levels above zero, where a logarithm is finite.
constexpr float bandLevelFloor = 1e-9f;
constexpr float lowestEdge = 20.0f;
// Blocks are measured in pieces of this many frames, whatever their length.
constexpr std::size_t pieceFrames = 256;

}  // namespace

// The constructor picks these entries by index, so their order must match its initialisers and the
// registerSettings list.
constexpr Setting VAudioNodeSpectrumAnalyzer::settings[] = {
    numberSetting(names::spectrumBaseFrequency, baseFrequencyId, 20.0f, 20000.0f, 20.0f, "Hz").appliedByNode(),
    wholeNumberSetting(names::spectrumBandCount, bandCountId, 0, SpectrumBandRecord::maxBands, 0).appliedByNode(),
    wholeNumberSetting(names::spectrumSpacing, spacingId, Octaves, Decades, Octaves).appliedByNode(),
    wholeNumberSetting(names::spectrumIndex, indexId, 0, 100, 0).appliedByNode(),
    listSetting(names::spectrumEdges, edgesId),
    switchSetting(names::spectrumAnalysisOn, analysisOnId, true).appliedByNode(),
    switchSetting(names::spectrumSave, saveId, false, SettingRule::onAboveHalf),
};

VAudioNodeSpectrumAnalyzer::VAudioNodeSpectrumAnalyzer() : VAudioNodeSpectrumAnalyzer(NodeConstructorContext{}) {}

// The publication receives the address of record_, so later layouts must overwrite the record in
// place. No bands exist yet, which agrees with the default band count of 0.
VAudioNodeSpectrumAnalyzer::VAudioNodeSpectrumAnalyzer(const NodeConstructorContext& context)
    : FAudioNode(context),
      baseFrequency_(settings[0]),
      bandCount_(settings[1]),
      spacing_(settings[2]),
      index_(settings[3]),
      edges_(settings[4]),
      analysisOn_(settings[5]),
      save_(settings[6]),
      publication_(std::make_unique<RecordPublication>(context.graph, PublishedRecord::bandRecord, &record_)) {
    registerSettings(settings, {&baseFrequency_, &bandCount_, &spacing_, &index_, &edges_, &analysisOn_, &save_});
    // Both layouts stay within maxBands, so addBand never makes the vector reallocate.
    bands_.reserve(SpectrumBandRecord::maxBands);
}

VAudioNodeSpectrumAnalyzer::~VAudioNodeSpectrumAnalyzer() {
    if (save_.value && !publication_->name().empty()) {
        std::vector<float> levels(static_cast<std::size_t>(record_.bandCount));
        for (std::size_t k = 0; k < levels.size(); ++k) {
            // A slow average of 0.01 becomes -40 dB. Zero has no finite logarithm and is written
            // as 0.
            levels[k] = record_.slowRms[k] > 0.0f ? 20.0f * std::log10(record_.slowRms[k]) : 0.0f;
        }
        saveAnalysisFile(publication_->name(), levels);
    }
}

std::string_view VAudioNodeSpectrumAnalyzer::getTypeName() const { return "VAudioNodeSpectrumAnalyzer"; }

std::string_view VAudioNodeSpectrumAnalyzer::getVersion() const { return "1.0.1"; }

int VAudioNodeSpectrumAnalyzer::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1) {
        return handled;
    }
    switch (id) {
        case baseFrequencyId:
            baseFrequency_.setValueClamped(value);
            // The layout reads the stored settings, so the clamped value has to be in place first.
            layOutPreset();
            return id;
        case bandCountId:
            bandCount_.setValueClamped(value);
            layOutPreset();
            return id;
        case spacingId:
            spacing_.setValueClamped(value);
            layOutPreset();
            return id;
        case indexId:
            publication_->publishAs(publishedRecordName(getTypeName(), index_.setValueClamped(value)));
            return id;
        case analysisOnId:
            analysisOn_.value = value > 0.5f;
            // The record carries its own copy of the switch, which startLayout restores after
            // resetting the record.
            record_.enabled = analysisOn_.value;
            return id;
        default: return -1;
    }
}

// Appends the edges to those from earlier calls, so a list may arrive in parts. With "100,200" and
// then "400" there are three edges, and the bands stay as they were until a fourth completes the
// second pair.
int VAudioNodeSpectrumAnalyzer::setParameterList(int id, std::string_view commaSeparated) {
    if (id != edgesId) {
        return -1;
    }
    VariableFloatList added(std::string(names::spectrumEdges));
    added.setFromText(commaSeparated, ',');
    edges_.value.insert(edges_.value.end(), added.value.begin(), added.value.end());
    if (edges_.value.size() % 2 == 0) {
        layOutCustom();
    }
    return id;
}

// Must run before addBand and after bandCount_ is final, because it empties the band list and
// copies the count into the fresh record.
void VAudioNodeSpectrumAnalyzer::startLayout() {
    bands_.clear();
    record_ = SpectrumBandRecord{};
    record_.bandCount = bandCount_.value;
    record_.spacing = spacing_.value;
    record_.enabled = analysisOn_.value;
    blockPeaks_.fill(0.0f);
}

void VAudioNodeSpectrumAnalyzer::addBand(float low, float high) {
    // The record keeps the edges as given; the filters are designed below the Nyquist frequency, where
    // they stay stable at every sample rate.
    const float highestDesign = 0.5f * sampleRate_ - 20.0f;
    // Taken before push_back, so k is the index of the new band in both bands_ and the record
    // arrays.
    const auto k = bands_.size();
    bands_.push_back(
        Band{dsp::BiquadFilter(std::min(low, highestDesign), 0.0f, butterworthQ, dsp::HighPass, sampleRate_),
             dsp::BiquadFilter(std::min(high, highestDesign), 0.0f, butterworthQ, dsp::LowPass, sampleRate_)});
    // The centre is the geometric mean: edges of 100 and 200 Hz give about 141.4 Hz and a q of
    // about 1.41.
    record_.centreFrequency[k] = std::sqrt(high * low);
    record_.q[k] = record_.centreFrequency[k] / (high - low);
}

void VAudioNodeSpectrumAnalyzer::layOutPreset() {
    startLayout();
    const float base = baseFrequency_.value;
    for (int i = 0; i < bandCount_.value; ++i) {
        // Neighbouring bands share an edge. From a base of 20 Hz the first band ends at 40 Hz for
        // octaves, about 25.2 Hz for third octaves and 200 Hz for decades.
        const auto edge = [&](int n) {
            switch (spacing_.value) {
                case Octaves: return base * std::pow(2.0f, static_cast<float>(n));
                case ThirdOctaves: return base * std::pow(2.0f, static_cast<float>(n) * 0.33333334f);
                default: return base * std::pow(10.0f, static_cast<float>(n));
            }
        };
        addBand(edge(i), edge(i + 1));
    }
}

// Reads the edges as low and high pairs, so bands may overlap or leave gaps. Pairs beyond maxBands
// are ignored.
void VAudioNodeSpectrumAnalyzer::layOutCustom() {
    const auto count = std::min<std::size_t>(edges_.value.size() / 2, SpectrumBandRecord::maxBands);
    bandCount_.value = static_cast<std::int32_t>(count);
    startLayout();
    for (std::size_t i = 0; i < count; ++i) {
        // Limits the band to 20 Hz at the bottom and 20 Hz below the Nyquist frequency at the top,
        // which is 23980 Hz at a 48 kHz sample rate.
        addBand(std::max(edges_.value[2 * i], lowestEdge),
                std::min(edges_.value[2 * i + 1], 0.5f * sampleRate_ - 20.0f));
    }
}

// Expects at most pieceFrames frames, the size of the scratch buffer.
void VAudioNodeSpectrumAnalyzer::measure(const float* samples, std::size_t frames) {
    std::array<float, pieceFrames> filtered;
    for (std::size_t k = 0; k < bands_.size(); ++k) {
        Band& band = bands_[k];
        // Every band starts from a new copy of the input, so the bands do not filter one another's
        // output and the caller's samples stay intact.
        std::copy_n(samples, frames, filtered.data());
        band.highPass.process(filtered.data(), frames);
        band.lowPass.process(filtered.data(), frames);
        for (std::size_t i = 0; i < frames; ++i) {
            const float e = std::min(std::fabs(filtered[i]), 1.0f);
            band.fast.add(e, fastForgetting);
            band.slow.add(e, slowForgetting);
            blockPeaks_[k] = std::max(blockPeaks_[k], e);
        }
    }
}

void VAudioNodeSpectrumAnalyzer::processMono(float* samples, std::size_t frames) noexcept {
    if (!analysisOn_.value) {
        return;
    }
    // A block of 600 frames is measured as 256, 256 and 88; blockPeaks_ collects the maximum
    // across the pieces.
    for (std::size_t start = 0; start < frames; start += pieceFrames) {
        measure(samples + start, std::min(pieceFrames, frames - start));
    }
    for (std::size_t k = 0; k < bands_.size(); ++k) {
        Band& band = bands_[k];
        const float blockPeak = blockPeaks_[k];
        // A higher peak is taken at once, a lower one is approached gradually: from 0.5 with a
        // block peak of 0.1 the result is 0.1 + 0.994 * 0.4, about 0.498.
        band.peak = blockPeak > band.peak ? blockPeak : blockPeak + peakRelease * (band.peak - blockPeak);
        band.peak = std::max(band.peak, bandLevelFloor);
        // The floor is written back into the running averages themselves, so the next block
        // continues from it.
        band.fast.value = std::max(band.fast.value, bandLevelFloor);
        band.slow.value = std::max(band.slow.value, bandLevelFloor);
        record_.fastRms[k] = band.fast.value;
        record_.slowRms[k] = band.slow.value;
        record_.peak[k] = band.peak;
        // Cleared after use, or an old maximum would hold the peak up in later blocks.
        blockPeaks_[k] = 0.0f;
    }
}

}  // namespace kestrane::core::nodes

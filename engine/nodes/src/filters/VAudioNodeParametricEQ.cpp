/*
 * Equalises audio with a chain of biquad sections ordered as high-pass group, three peaking bands,
 * low-pass group. Each section carries a role, by which setting changes find the sections to
 * update. setSlope adds or removes sections at either end of the chain, and the other setters
 * change sections in place. The process methods feed each sample through the sections that are not
 * bypassed, between an input and an output gain that move gradually to their targets.
 */
#include "kestrane/nodes/filters/VAudioNodeParametricEQ.hpp"

#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/NodeSettings.hpp"
#include "support/SampleLimit.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <tuple>

namespace kestrane::core::nodes {
namespace {

// Within a peaking band's block of four ids.
enum PeakSetting { PeakOn, PeakFrequency, PeakGain, PeakQ, peakSettingCount };

// Must agree with the twelve peaking rows in the settings table and with the three entries made by
// makePeakBandSettings.
constexpr int peakBandCount = 3;
// The steepest slope setting is 3, and setSlope builds slope + 1 sections.
constexpr int maxGroupSections = 4;

// Q of section i of a Butterworth filter of the given order, built from second-order sections.
float butterworthSectionQ(int i, int order) {
    // Order 2 has a single section with Q 0.707. Order 4 needs 0.541 and 1.307, so the Q of a
    // section depends on the order of the whole filter as well as on its position.
    return static_cast<float>(0.5 / std::cos((2 * i + 1) * std::numbers::pi / (2 * order)));
}

}  // namespace

// Every setting changes filters, so the node applies each number itself.
constexpr Setting VAudioNodeParametricEQ::settings[] = {
    numberSetting(names::inputGain, inputGainId, -18.0f, 18.0f, 0.0f, "Input gain (dB)").appliedByNode(),
    switchSetting(names::highPassOn, highPassOnId, false, SettingRule::onAboveHalf).appliedByNode(),
    numberSetting(names::highPassFrequency, highPassFrequencyId, 20.0f, 20000.0f, 150.0f, "High-pass frequency (Hz)")
        .appliedByNode(),
    wholeNumberSetting(names::highPassSlope, highPassSlopeId, 0, 3, 0, "High-pass slope").appliedByNode(),
    switchSetting(names::lowPassOn, lowPassOnId, false, SettingRule::onAboveHalf).appliedByNode(),
    numberSetting(names::lowPassFrequency, lowPassFrequencyId, 20.0f, 20000.0f, 15000.0f, "Low-pass frequency (Hz)")
        .appliedByNode(),
    wholeNumberSetting(names::lowPassSlope, lowPassSlopeId, 0, 3, 0, "Low-pass slope").appliedByNode(),
    switchSetting(names::peakBandSettings[0][PeakOn], firstPeakBandId + 0, false, SettingRule::onAboveHalf)
        .appliedByNode(),
    numberSetting(names::peakBandSettings[0][PeakFrequency], firstPeakBandId + 1, 20.0f, 20000.0f, 1000.0f,
                  "Band 1 frequency (Hz)")
        .appliedByNode(),
    numberSetting(names::peakBandSettings[0][PeakGain], firstPeakBandId + 2, -24.0f, 24.0f, 0.0f, "Band 1 gain (dB)")
        .appliedByNode(),
    numberSetting(names::peakBandSettings[0][PeakQ], firstPeakBandId + 3, 0.1f, 10.0f, 0.1f, "Band 1 Q")
        .appliedByNode(),
    switchSetting(names::peakBandSettings[1][PeakOn], firstPeakBandId + 4, false, SettingRule::onAboveHalf)
        .appliedByNode(),
    numberSetting(names::peakBandSettings[1][PeakFrequency], firstPeakBandId + 5, 20.0f, 20000.0f, 1000.0f,
                  "Band 2 frequency (Hz)")
        .appliedByNode(),
    numberSetting(names::peakBandSettings[1][PeakGain], firstPeakBandId + 6, -24.0f, 24.0f, 0.0f, "Band 2 gain (dB)")
        .appliedByNode(),
    numberSetting(names::peakBandSettings[1][PeakQ], firstPeakBandId + 7, 0.1f, 10.0f, 0.1f, "Band 2 Q")
        .appliedByNode(),
    switchSetting(names::peakBandSettings[2][PeakOn], firstPeakBandId + 8, false, SettingRule::onAboveHalf)
        .appliedByNode(),
    numberSetting(names::peakBandSettings[2][PeakFrequency], firstPeakBandId + 9, 20.0f, 20000.0f, 1000.0f,
                  "Band 3 frequency (Hz)")
        .appliedByNode(),
    numberSetting(names::peakBandSettings[2][PeakGain], firstPeakBandId + 10, -24.0f, 24.0f, 0.0f, "Band 3 gain (dB)")
        .appliedByNode(),
    numberSetting(names::peakBandSettings[2][PeakQ], firstPeakBandId + 11, 0.1f, 10.0f, 0.1f, "Band 3 Q")
        .appliedByNode(),
    numberSetting(names::outputGain, outputGainId, -18.0f, 18.0f, 0.0f, "Output gain (dB)").appliedByNode(),
};

// The table's entries of a peaking band, from its first.
constexpr int firstPeakBandSetting = 7;

std::array<VAudioNodeParametricEQ::PeakBandSettings, 3> VAudioNodeParametricEQ::makePeakBandSettings() {
    const auto bandSettings = [](int band) {
        // Each band takes four consecutive rows in the order of PeakSetting. Band 2 starts at row
        // 7 + 4 * 2 = 15 and ends at 18, just before the output gain at 19.
        const Setting* own = &settings[firstPeakBandSetting + peakSettingCount * band];
        return PeakBandSettings{VariableBoolean(own[PeakOn]), VariableFloat(own[PeakFrequency]),
                                VariableFloat(own[PeakGain]), VariableFloat(own[PeakQ])};
    };
    return {bandSettings(0), bandSettings(1), bandSettings(2)};
}

VAudioNodeParametricEQ::VAudioNodeParametricEQ(const NodeConstructorContext& context)
    : FAudioNode(context),
      inputGain_(settings[0]),
      highPassOn_(settings[1]),
      highPassFrequency_(settings[2]),
      highPassSlope_(settings[3]),
      lowPassOn_(settings[4]),
      lowPassFrequency_(settings[5]),
      lowPassSlope_(settings[6]),
      peakBands_(makePeakBandSettings()),
      outputGain_(settings[19]),
      smoothing_(std::exp(-999.99994f / context.sampleRate)) {
    // Must list the settings in the same order as the table's rows.
    registerSettings(settings, {&inputGain_,
                                &highPassOn_,
                                &highPassFrequency_,
                                &highPassSlope_,
                                &lowPassOn_,
                                &lowPassFrequency_,
                                &lowPassSlope_,
                                &peakBands_[0].on,
                                &peakBands_[0].frequency,
                                &peakBands_[0].gain,
                                &peakBands_[0].q,
                                &peakBands_[1].on,
                                &peakBands_[1].frequency,
                                &peakBands_[1].gain,
                                &peakBands_[1].q,
                                &peakBands_[2].on,
                                &peakBands_[2].frequency,
                                &peakBands_[2].gain,
                                &peakBands_[2].q,
                                &outputGain_});

    // Room for the largest chain, 2 * 4 + 3 = 11 sections, so the insertions in setSlope never
    // reallocate.
    chain_.reserve(2 * maxGroupSections + peakBandCount);
    // The order in which sections are pushed matters: setSlope expects the high-pass group at the
    // front and the low-pass group at the back.
    chain_.push_back(
        makeSection(dsp::BiquadFilterEQ::SecondOrderHighPass, HighPassRole, highPassFrequency_.value, butterworthQ));
    for (int band = 0; band < peakBandCount; ++band) {
        // This local name hides the static settings table inside the loop.
        const PeakBandSettings& settings = peakBands_[band];
        // Peaking roles are 1 to 3, one section each; setPeakBand computes the same role from the
        // parameter id.
        Section section =
            makeSection(dsp::BiquadFilterEQ::PeakingBell, band + 1, settings.frequency.value, settings.q.value);
        section.filter.setGain(settings.gain.value);
        // makeSection designed the filter before the gain was set, so the coefficients are
        // computed again.
        redesign(section);
        // Matches the band's switch, which is off by default.
        section.bypassed = true;
        chain_.push_back(section);
    }
    chain_.push_back(
        makeSection(dsp::BiquadFilterEQ::SecondOrderLowPass, LowPassRole, lowPassFrequency_.value, butterworthQ));
}

std::string_view VAudioNodeParametricEQ::getTypeName() const { return "VAudioNodeParametricEQ"; }

std::string_view VAudioNodeParametricEQ::getVersion() const { return "1.0.1"; }

VAudioNodeParametricEQ::Section VAudioNodeParametricEQ::makeSection(std::int32_t type, std::int32_t role,
                                                                    float frequency, float q) const {
    Section section{dsp::BiquadFilterEQ(sampleRate_, type)};
    section.filter.setRole(role);
    section.filter.setFrequency(frequency);
    section.filter.setQ(q);
    // The section is returned with its coefficients in place, ready to run.
    redesign(section);
    return section;
}

// The section clamps its frequency below the Nyquist frequency of any rate, so no setting makes it unstable.
void VAudioNodeParametricEQ::redesign(Section& section) {
    // Setters on the filter must be followed by this method, because the process methods read the
    // section's own copy of the coefficients, not the filter's.
    section.filter.update();
    const std::span<const float> designed = section.filter.coefficients();
    std::copy(designed.begin(), designed.end(), section.coefficients.begin());
    section.coefficientCount = static_cast<int>(designed.size());
}

// A bypassed section stays in the chain and is merely skipped, so its settings can still change
// while it is off.
void VAudioNodeParametricEQ::setGroupBypassed(std::int32_t role, bool bypassed) {
    for (Section& section : chain_) {
        if (section.filter.role() == role) {
            section.bypassed = bypassed;
        }
    }
}

void VAudioNodeParametricEQ::setGroupFrequency(std::int32_t role, float frequency) {
    for (Section& section : chain_) {
        if (section.filter.role() == role) {
            section.filter.setFrequency(frequency);
            redesign(section);
        }
    }
}

// Resizes one end of the chain to slope + 1 sections, each of second order, so slopes 0 to 3 give
// orders 2 to 8.
void VAudioNodeParametricEQ::setSlope(std::int32_t role, int slope) {
    const bool highPass = role == HighPassRole;
    const auto inGroup = [role](const Section& section) { return section.filter.role() == role; };
    const auto present = static_cast<int>(std::count_if(chain_.begin(), chain_.end(), inGroup));
    // The group is contiguous: it starts at 0 for the high-pass and at size - present for the
    // low-pass.
    const int first = highPass ? 0 : static_cast<int>(chain_.size()) - present;
    const int wanted = slope + 1;
    const int order = 2 * wanted;
    // Read before the chain changes, so added sections start in the group's current on or off
    // state. The index is valid because a group always keeps at least one section.
    const bool bypassed = chain_[first].bypassed;
    if (wanted < present) {
        // Removes the group's tail. Going from four sections to two erases first + 2 and first +
        // 3, which leaves the peaking bands alone.
        chain_.erase(chain_.begin() + first + wanted, chain_.begin() + first + present);
    }
    for (int i = present; i < wanted; ++i) {
        const auto type = highPass ? dsp::BiquadFilterEQ::SecondOrderHighPass : dsp::BiquadFilterEQ::SecondOrderLowPass;
        const float frequency = highPass ? highPassFrequency_.value : lowPassFrequency_.value;
        Section added = makeSection(type, role, frequency, butterworthSectionQ(i, order));
        added.bypassed = bypassed;
        // Inserting at first + i keeps the group together: high-pass sections land ahead of the
        // peaking bands, low-pass ones at the end of the chain.
        chain_.insert(chain_.begin() + first + i, added);
    }
    // Surviving sections need new Q values too, because the order has changed. From order 2 to 4,
    // section 0 goes from 0.707 to 0.541 while the added section 1 gets 1.307.
    for (int i = 0; i < std::min(present, wanted); ++i) {
        Section& section = chain_[first + i];
        section.filter.setQ(butterworthSectionQ(i, order));
        redesign(section);
    }
}

int VAudioNodeParametricEQ::setPeakBand(int id, float value) {
    // Ids are grouped in fours: firstPeakBandId + 6 is band 1, setting 2, its gain. The caller has
    // already checked the range, so band stays within 0 to 2.
    const int band = (id - firstPeakBandId) / peakSettingCount;
    const int setting = (id - firstPeakBandId) % peakSettingCount;
    PeakBandSettings& settings = peakBands_[band];
    const std::int32_t role = band + 1;
    if (setting == PeakOn) {
        settings.on.value = value > 0.5f;
        // Switching only flips the bypass flag, with no redesign.
        setGroupBypassed(role, !settings.on.value);
        return id;
    }
    // The search always succeeds: the constructor adds one section per band, and setSlope erases
    // sections of the outer groups only.
    const auto found =
        std::find_if(chain_.begin(), chain_.end(), [role](const Section& s) { return s.filter.role() == role; });
    switch (setting) {
        case PeakFrequency: found->filter.setFrequency(settings.frequency.setValueClamped(value)); break;
        case PeakGain: found->filter.setGain(settings.gain.setValueClamped(value)); break;
        default: found->filter.setQ(settings.q.setValueClamped(value)); break;
    }
    // Done even while the band is bypassed, so switching it on uses the latest values.
    redesign(*found);
    return id;
}

int VAudioNodeParametricEQ::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1) {
        return handled;
    }
    switch (id) {
        // Sets the target; the gain in use approaches it in stepGains.
        case inputGainId: inputTarget_ = decibelsToLinear(inputGain_.setValueClamped(value)); return id;
        case outputGainId: outputTarget_ = decibelsToLinear(outputGain_.setValueClamped(value)); return id;
        case highPassOnId:
            // Exactly 0.5 counts as off, and so does NaN.
            highPassOn_.value = value > 0.5f;
            setGroupBypassed(HighPassRole, !highPassOn_.value);
            return id;
        case lowPassOnId:
            lowPassOn_.value = value > 0.5f;
            setGroupBypassed(LowPassRole, !lowPassOn_.value);
            return id;
        // Applied whether or not the high-pass is on, unlike the low-pass below.
        case highPassFrequencyId: setGroupFrequency(HighPassRole, highPassFrequency_.setValueClamped(value)); return id;
        case lowPassFrequencyId: {
            // A switched-off low-pass keeps the frequency it had until it is set again while on.
            const float frequency = lowPassFrequency_.setValueClamped(value);
            if (lowPassOn_.value) {
                setGroupFrequency(LowPassRole, frequency);
            }
            return id;
        }
        // The clamp to 0..3 keeps the group within maxGroupSections.
        case highPassSlopeId: setSlope(HighPassRole, highPassSlope_.setValueClamped(value)); return id;
        case lowPassSlopeId: setSlope(LowPassRole, lowPassSlope_.setValueClamped(value)); return id;
        default:
            // Twelve consecutive ids, four for each of the three bands.
            if (id >= firstPeakBandId && id < firstPeakBandId + peakSettingCount * peakBandCount) {
                return setPeakBand(id, value);
            }
            return -1;
    }
}

bool VAudioNodeParametricEQ::everySectionBypassed() const {
    return std::all_of(chain_.begin(), chain_.end(), [](const Section& section) { return section.bypassed; });
}

void VAudioNodeParametricEQ::stepGains() {
    // Moves part of the way to the target and is called once per block, so the gain is constant
    // within a block. At 48 kHz smoothing_ is about 0.979, so each call covers about 2 percent of
    // the remaining distance.
    inputGainNow_ = smoothing_ * inputGainNow_ + (1.0f - smoothing_) * inputTarget_;
    outputGainNow_ = smoothing_ * outputGainNow_ + (1.0f - smoothing_) * outputTarget_;
}

void VAudioNodeParametricEQ::processMono(float* samples, std::size_t frames) noexcept {
    makeInputSafe(samples, frames);
    // With nothing switched on, the block skips the input and output gains as well, and the
    // smoothed gains do not advance.
    if (everySectionBypassed()) {
        return;
    }
    stepGains();
    for (std::size_t i = 0; i < frames; ++i) {
        float d = samples[i] * inputGainNow_;
        // Sections run in series, each taking the previous one's output, so chain order is
        // processing order.
        for (Section& section : chain_) {
            if (!section.bypassed) {
                d = section.filter.process(section.coefficients.data(), section.coefficientCount, d);
            }
        }
        // The limit comes after the output gain, so it applies to the final sample; levels between
        // sections are not limited here.
        samples[i] = limitSample(outputGainNow_ * d);
    }
}

void VAudioNodeParametricEQ::processStereo(float* left, float* right, std::size_t frames) noexcept {
    makeInputSafe(left, right, frames);
    if (everySectionBypassed()) {
        return;
    }
    stepGains();
    for (std::size_t i = 0; i < frames; ++i) {
        float l = left[i] * inputGainNow_;
        float r = right[i] * inputGainNow_;
        for (Section& section : chain_) {
            if (!section.bypassed) {
                // Both channels go through a section in one call with shared coefficients. l and r
                // are read as arguments before the returned pair overwrites them.
                std::tie(l, r) =
                    section.filter.processStereo(section.coefficients.data(), section.coefficientCount, l, r);
            }
        }
        left[i] = limitSample(outputGainNow_ * l);
        right[i] = limitSample(outputGainNow_ * r);
    }
}

}  // namespace kestrane::core::nodes

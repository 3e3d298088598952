/*
 * Compresses the full signal only while one band of it is loud enough. Each piece is copied into
 * bands_, filtered by the band-pass and measured as one level per channel; above the threshold the
 * compressor works on the original samples, otherwise they pass unchanged and the compressor's
 * envelope is reset. Changing an edge recomputes centre and Q, but both can also be set directly,
 * and the last write wins.
 */
#include "kestrane/nodes/dynamics/VAudioNodeDeEsser.hpp"

#include "kestrane/dsp/DynamicsCurves.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/DesignFrequency.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace kestrane::core::nodes {
namespace {

// The geometric mean puts the centre midway in pitch: 7000 and 8000 Hz give about 7483 Hz.
float centreOf(float lower, float upper) { return std::sqrt(lower * upper); }

// 0.3465736 is half of ln 2, so this equals centre divided by bandwidth: 7483 / 1000, or about
// 7.48, for the default edges. An upper edge below the lower one makes it negative.
float qOf(float lower, float upper) { return 0.5f / std::sinh(std::log2(upper / lower) * 0.3465736f); }

}  // namespace

// The band's Q, its centre and the knee are set straight into the filter and the compressor.
constexpr Setting VAudioNodeDeEsser::settings[] = {
    freeNumberSetting(names::lowerEdge, lowerEdgeId, 7000.0f, "Lower edge of the detection band (Hz)"),
    freeNumberSetting(names::upperEdge, upperEdgeId, 8000.0f, "Upper edge of the detection band (Hz)"),
    freeNumberSetting(names::bandQ, bandQId, 0.0f).appliedByNode(),
    freeNumberSetting(names::bandCentre, bandCentreId, 0.0f).appliedByNode(),
    freeNumberSetting(names::makeup, makeupId, -2.0f, "Makeup gain (dB)"),
    freeNumberSetting(names::threshold, thresholdId, -20.0f, "Threshold (dB)"),
    freeNumberSetting(names::ratio, ratioId, 1.0f, "Ratio"),
    freeNumberSetting(names::attack, attackId, 20.0f, "Attack (ms)"),
    freeNumberSetting(names::release, releaseId, 20.0f, "Release (ms)"),
    freeNumberSetting(names::knee, kneeId, 0.0f).appliedByNode(),
};

// Members are initialised in declaration order, so the settings must be declared before centreHz_
// and q_, and those before bandPass_, whose starting design reads them.
VAudioNodeDeEsser::VAudioNodeDeEsser(const NodeConstructorContext& context)
    : FAudioNode(context),
      lowerEdge_(settings[0]),
      upperEdge_(settings[1]),
      makeup_(settings[4]),
      threshold_(settings[5]),
      ratio_(settings[6]),
      attack_(settings[7]),
      release_(settings[8]),
      centreHz_(centreOf(lowerEdge_.value, upperEdge_.value)),
      q_(qOf(lowerEdge_.value, upperEdge_.value)),
      bandPass_(designFrequency(centreHz_, context.sampleRate), 0.0f, q_, dsp::BandPass, context.sampleRate),
      compressor_(makeup_.value, ratio_.value, threshold_.value, attack_.value, release_.value, 0.0f,
                  context.sampleRate) {
    // The empty slots belong to Q, centre and knee, which have no setting object here and are
    // handled by the second switch in setParameter.
    registerSettings(settings, {&lowerEdge_, &upperEdge_, nullptr, nullptr, &makeup_, &threshold_, &ratio_, &attack_,
                                &release_, nullptr});
    for (std::vector<float>& band : bands_) {
        band.assign(std::max<std::size_t>(context.maxBlockSize, 1), 0.0f);
    }
}

std::string_view VAudioNodeDeEsser::getTypeName() const { return "VAudioNodeDeEsser"; }

std::string_view VAudioNodeDeEsser::getVersion() const { return "1.0.1"; }

// The edges and Q come from voices without a range; the band-pass is designed only from a positive Q and
// a centre below the Nyquist frequency, so no setting can make it unstable.
void VAudioNodeDeEsser::retuneFromEdges() {
    centreHz_ = centreOf(lowerEdge_.value, upperEdge_.value);
    q_ = qOf(lowerEdge_.value, upperEdge_.value);
    // A Q that is not positive stays in q_ while the filter keeps its previous one; NaN fails the
    // comparison as well.
    if (q_ > 0.0f) {
        bandPass_.setQ(q_);
    }
    bandPass_.setFrequency(designFrequency(centreHz_, sampleRate_));
}

int VAudioNodeDeEsser::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    // Ids the base class stored come back as handled and are passed on here; -1 leads to the
    // second switch, for those the node applies itself.
    switch (handled) {
        case -1: break;
        case lowerEdgeId:
        case upperEdgeId: retuneFromEdges(); return handled;
        case makeupId: compressor_.setMakeupGain(value); return handled;
        case thresholdId: compressor_.setThreshold(value); return handled;
        case ratioId: compressor_.setRatio(value); return handled;
        case attackId: compressor_.setAttack(value); return handled;
        case releaseId: compressor_.setRelease(value); return handled;
        default: return handled;
    }
    switch (id) {
        case bandQId:
            q_ = value;
            if (q_ > 0.0f) {
                bandPass_.setQ(value);
            }
            return id;
        case bandCentreId:
            centreHz_ = value;
            bandPass_.setFrequency(designFrequency(value, sampleRate_));
            return id;
        case kneeId: compressor_.setKnee(value); return id;
        default: return -1;
    }
}

void VAudioNodeDeEsser::setBlockSize(std::size_t maxFrames) {
    for (std::vector<float>& band : bands_) {
        if (band.size() < maxFrames) {
            band.resize(maxFrames, 0.0f);
        }
    }
}

// 20·log10 of the summed squares, no floor: silence reads -18.87 dB, and the level grows with the block.
float VAudioNodeDeEsser::bandLevelDb(const std::vector<float>& band, std::size_t frames) {
    // A steady 0.1 sums to 4.8 over 480 samples, about 13.6 dB, but to 0.48 over 48 samples, about
    // -6.4 dB, so the piece length shifts what the threshold means.
    double energy = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        energy += static_cast<double>(band[i]) * band[i];
    }
    return dsp::fastAmplitudeToDb(static_cast<float>(energy));
}

void VAudioNodeDeEsser::processPiece(float* samples, std::size_t frames) {
    std::copy(samples, samples + frames, bands_[0].begin());
    bandPass_.process(bands_[0].data(), frames);
    // The decision covers the whole piece, and the makeup gain too reaches the samples only when
    // the compressor runs.
    if (threshold_.value < bandLevelDb(bands_[0], frames)) {
        compressor_.processMono(samples, frames);
    } else {
        compressor_.resetEnvelope();
    }
}

void VAudioNodeDeEsser::processStereoPiece(float* left, float* right, std::size_t frames) {
    std::copy(left, left + frames, bands_[0].begin());
    std::copy(right, right + frames, bands_[1].begin());
    bandPass_.processStereo(bands_[0].data(), bands_[1].data(), frames);
    const float threshold = threshold_.value;
    // One loud channel is enough to compress both; the reset needs both bands at or below the
    // threshold.
    if (bandLevelDb(bands_[0], frames) <= threshold && bandLevelDb(bands_[1], frames) <= threshold) {
        compressor_.resetEnvelope();
    } else {
        compressor_.processStereo(left, right, frames);
    }
}

void VAudioNodeDeEsser::processMono(float* samples, std::size_t frames) noexcept {
    const std::size_t piece = bands_[0].size();
    // Pieces never exceed the band buffers: with buffers of 512 frames, 1200 frames run as 512,
    // 512 and 176, each with its own decision.
    for (std::size_t start = 0; start < frames; start += piece) {
        processPiece(samples + start, std::min(piece, frames - start));
    }
}

void VAudioNodeDeEsser::processStereo(float* left, float* right, std::size_t frames) noexcept {
    const std::size_t piece = bands_[0].size();
    for (std::size_t start = 0; start < frames; start += piece) {
        processStereoPiece(left + start, right + start, std::min(piece, frames - start));
    }
}

}  // namespace kestrane::core::nodes

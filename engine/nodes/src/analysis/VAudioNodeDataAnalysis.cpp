#include "kestrane/nodes/analysis/VAudioNodeDataAnalysis.hpp"

#include "kestrane/dsp/RunningRms.hpp"
#include "kestrane/graph/AudioGraph.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace kestrane::core::nodes {
namespace {

// The peak hold is released once per block, as if blocks were this long (seconds).
constexpr float blockPeriod = 0.006f;
constexpr float levelFloor = 1e-9f;
constexpr float crossingDeadBand = 0.0001f;

float releaseCoefficient(float milliseconds) {
    return milliseconds == 0.0f ? 0.0f : std::exp(-blockPeriod * 1000.0f / milliseconds);
}

float toDb(float level) { return level > 0.0f ? 20.0f * std::log10(level) : -180.0f; }

}  // namespace

struct VAudioNodeDataAnalysis::State {
    dsp::RunningRms level;
    float releaseCoefficient = 0.0f;
    float peakHold = 0.0f;
    float blockPeak = 0.0f;
    // Zero crossings
    int crossings = 0;
    float reference = 0.0f;
    // Power
    float power = 0.0f;
    // Tempo: two one-pole low-passes at 100 Hz, a peak envelope of their output, and a beat state with
    // hysteresis against the running RMS
    dsp::RunningRms tempoLevel;
    float lowpassCoefficient = 0.0f;
    float lowpass1 = 0.0f;
    float lowpass2 = 0.0f;
    float envelopeRelease = 0.0f;
    float envelope = 0.0f;
    bool beatActive = false;
    bool previousBeatActive = false;
    float samplesSinceOnset = 0.0f;
    float previousInterval = 0.0f;
    bool onsetSeen = false;
    float bpm = 0.0f;
    // Position in the current block
    std::size_t index = 0;
};

constexpr Setting VAudioNodeDataAnalysis::settings[] = {
    numberSetting(names::analysisLevelForgetting, levelForgettingId, 0.0f, 1.0f, 0.97f),
    numberSetting(names::analysisPeakRelease, peakReleaseId, 0.0f, 4000.0f, 0.0f, "ms").appliedByNode(),
    switchSetting(names::analysisLevelOn, levelOnId, false, SettingRule::onAboveHalf),
    switchSetting(names::analysisCrossingsOn, crossingsOnId, false, SettingRule::onAboveHalf),
    switchSetting(names::analysisPowerOn, powerOnId, false, SettingRule::onAboveHalf),
    switchSetting(names::analysisTempoOn, tempoOnId, false, SettingRule::onAboveHalf),
    numberSetting(names::analysisTempoThreshold, tempoThresholdId, 0.0f, 1.0f, 0.032f),
    numberSetting(names::analysisTempoForgetting, tempoForgettingId, 0.0f, 1.0f, 0.99999f),
    numberSetting(names::analysisTempoRatio, tempoRatioId, 1.0f, 10.0f, 2.5f),
};

VAudioNodeDataAnalysis::VAudioNodeDataAnalysis() : VAudioNodeDataAnalysis(NodeConstructorContext{}) {}

VAudioNodeDataAnalysis::VAudioNodeDataAnalysis(const NodeConstructorContext& context)
    : FAudioNode(context),
      levelForgetting_(settings[0]),
      peakRelease_(settings[1]),
      levelOn_(settings[2]),
      crossingsOn_(settings[3]),
      powerOn_(settings[4]),
      tempoOn_(settings[5]),
      tempoThreshold_(settings[6]),
      tempoForgetting_(settings[7]),
      tempoRatio_(settings[8]),
      graph_(context.graph),
      state_(std::make_unique<State>()) {
    registerSettings(settings, {&levelForgetting_, &peakRelease_, &levelOn_, &crossingsOn_, &powerOn_, &tempoOn_,
                                &tempoThreshold_, &tempoForgetting_, &tempoRatio_});
    state_->releaseCoefficient = releaseCoefficient(peakRelease_.value);
    state_->lowpassCoefficient = 628.3185f / sampleRate_;
    state_->envelopeRelease = std::exp(-50.0f / sampleRate_);
}

VAudioNodeDataAnalysis::~VAudioNodeDataAnalysis() = default;

std::string_view VAudioNodeDataAnalysis::getTypeName() const { return "VAudioNodeDataAnalysis"; }

std::string_view VAudioNodeDataAnalysis::getVersion() const { return "1.0.1"; }

int VAudioNodeDataAnalysis::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1) {
        return handled;
    }
    switch (id) {
        case peakReleaseId:
            state_->releaseCoefficient = releaseCoefficient(peakRelease_.setValueClamped(value));
            return id;
        default: return -1;
    }
}

void VAudioNodeDataAnalysis::trackTempo(float x) {
    State& s = *state_;
    s.tempoLevel.add(x, tempoForgetting_.value);
    s.lowpass1 += s.lowpassCoefficient * (x - s.lowpass1);
    s.lowpass2 += s.lowpassCoefficient * (s.lowpass1 - s.lowpass2);
    const float a = std::fabs(s.lowpass2);
    s.envelope = a > s.envelope ? a : a + s.envelopeRelease * (s.envelope - a);
    if (s.tempoLevel.value > tempoThreshold_.value) {
        if (s.beatActive) {
            s.beatActive = !(s.envelope < s.tempoLevel.value / tempoRatio_.value);
        } else {
            s.beatActive = s.envelope > s.tempoLevel.value;
        }
    }
    if (s.beatActive && !s.previousBeatActive) {
        if (s.onsetSeen) {
            const float interval = s.samplesSinceOnset;
            if (interval != 0.0f && s.previousInterval != 0.0f && interval >= 2.0f * s.previousInterval) {
                s.previousInterval = 0.0f;  // a skipped beat: the next interval is taken as it comes
            } else {
                s.bpm = 60.0f * sampleRate_ / interval;
                s.previousInterval = interval;
            }
        }
        s.onsetSeen = true;
        s.samplesSinceOnset = 0.0f;
    }
    s.previousBeatActive = s.beatActive;
    s.samplesSinceOnset += 1.0f;
}

void VAudioNodeDataAnalysis::analyse(float x, std::size_t frames) {
    State& s = *state_;
    if (levelOn_.value) {
        s.level.add(x, levelForgetting_.value);
        s.blockPeak = std::max(s.blockPeak, std::fabs(x));
    }
    if (crossingsOn_.value) {
        if (s.index == 0) {
            s.reference = x;
        } else if ((x > 0.0f) != (s.reference > 0.0f) && std::fabs(x) > crossingDeadBand) {
            ++s.crossings;
            s.reference = x;
        }
    }
    if (powerOn_.value) {
        s.power = static_cast<float>(static_cast<double>(s.power) +
                                     static_cast<double>(x) * static_cast<double>(x) / static_cast<double>(frames));
    }
    if (tempoOn_.value) {
        trackTempo(x);
    }
    ++s.index;
}

void VAudioNodeDataAnalysis::post() {
    State& s = *state_;
    if (graph_ == nullptr) {
        return;
    }
    const auto set = [this](std::string_view name, float value) {
        graph_->queueParameterValue(name, value);
        graph_->applyParameterCommands();
    };
    if (levelOn_.value) {
        s.peakHold =
            s.blockPeak > s.peakHold ? s.blockPeak : s.blockPeak + s.releaseCoefficient * (s.peakHold - s.blockPeak);
        s.level.value = std::max(s.level.value, levelFloor);
        s.peakHold = std::max(s.peakHold, levelFloor);
        graph_->queueParameterValue(names::analysisLevelOutput, toDb(s.level.value));
        set(names::analysisPeakOutput, toDb(s.peakHold));
    }
    if (crossingsOn_.value) {
        set(names::analysisCrossingsOutput, static_cast<float>(s.crossings));
    }
    if (powerOn_.value) {
        set(names::analysisPowerOutput, s.power);
    }
    if (tempoOn_.value) {
        set(names::analysisTempoOutput, s.bpm);
    }
}

void VAudioNodeDataAnalysis::startBlock() {
    State& s = *state_;
    s.crossings = 0;
    s.blockPeak = 0.0f;
    s.power = 0.0f;
    s.index = 0;
}

void VAudioNodeDataAnalysis::processMono(float* samples, std::size_t frames) noexcept {
    startBlock();
    for (std::size_t i = 0; i < frames; ++i) {
        analyse(samples[i], frames);
    }
    post();
}

void VAudioNodeDataAnalysis::processStereo(float* left, float* right, std::size_t frames) noexcept {
    startBlock();
    for (std::size_t i = 0; i < frames; ++i) {
        analyse((left[i] + right[i]) * 0.5f, frames);
    }
    post();
}

}  // namespace kestrane::core::nodes

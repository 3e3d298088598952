#include "kestrane/nodes/analysis/VAudioNodeFundamentalFrequency.hpp"

#include "analysis/AnalysisFile.hpp"
#include "analysis/RecordPublication.hpp"
#include "kestrane/graph/AudioGraph.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kestrane::core::nodes {
namespace {

constexpr float longForgetting = 0.999998f;

std::int16_t toSample16(float sample) {
    return static_cast<std::int16_t>(std::clamp(32767.0f * sample, -32768.0f, 32767.0f));
}

}  // namespace

constexpr Setting VAudioNodeFundamentalFrequency::settings[] = {
    numberSetting(names::pitchForgetting, forgettingId, 0.0f, 1.0f, 0.9f),
    wholeNumberSetting(names::pitchInterval, intervalId, 1, 8192, 512),
    wholeNumberSetting(names::pitchIndex, indexId, 0, 100, 0).appliedByNode(),
    switchSetting(names::pitchSave, saveId, false, SettingRule::onWhenNumberNotZero),
};

VAudioNodeFundamentalFrequency::VAudioNodeFundamentalFrequency()
    : VAudioNodeFundamentalFrequency(NodeConstructorContext{}) {}

VAudioNodeFundamentalFrequency::VAudioNodeFundamentalFrequency(const NodeConstructorContext& context)
    : FAudioNode(context),
      forgetting_(settings[0]),
      interval_(settings[1]),
      index_(settings[2]),
      save_(settings[3]),
      graph_(context.graph),
      estimator_(windowLength),
      window16_(windowLength, 0),
      outputName_(names::pitchOutput),
      publication_(std::make_unique<RecordPublication>(context.graph, PublishedRecord::pitchRecord, &record_)) {
    registerSettings(settings, {&forgetting_, &interval_, &index_, &save_});
}

VAudioNodeFundamentalFrequency::~VAudioNodeFundamentalFrequency() {
    if (save_.value && !publication_->name().empty()) {
        const float statistics[] = {record_.mean, record_.deviation};
        saveAnalysisFile(publication_->name(), statistics);
    }
}

std::string_view VAudioNodeFundamentalFrequency::getTypeName() const { return "VAudioNodeFundamentalFrequency"; }

std::string_view VAudioNodeFundamentalFrequency::getVersion() const { return "1.0.1"; }

int VAudioNodeFundamentalFrequency::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1) {
        return handled;
    }
    switch (id) {
        case indexId: {
            const int index = index_.setValueClamped(value);
            outputName_.assign(names::pitchOutput);
            outputName_ += std::to_string(index);
            publication_->publishAs(publishedRecordName(getTypeName(), index));
            return id;
        }
        default: return -1;
    }
}

void VAudioNodeFundamentalFrequency::keepLatest(const float* samples, std::size_t frames) {
    if (frames >= windowLength) {
        std::copy_n(samples + frames - windowLength, windowLength, window_.data());
        return;
    }
    std::memmove(window_.data(), window_.data() + frames, (windowLength - frames) * sizeof(float));
    std::copy_n(samples, frames, window_.data() + windowLength - frames);
}

void VAudioNodeFundamentalFrequency::analyse() {
    std::transform(window_.begin(), window_.end(), window16_.begin(), toSample16);
    const auto pitch = static_cast<std::int16_t>(estimator_.estimate(window16_, sampleRate_));
    if (pitch <= 0) {
        return;
    }
    shortWeight_ = forgetting_.value * shortWeight_ + 1.0f;
    const float w = 1.0f / shortWeight_;
    record_.smoothed = (1.0f - w) * record_.smoothed + w * static_cast<float>(pitch);
    meanWeight_ = longForgetting * meanWeight_ + 1.0f;
    record_.mean += (record_.smoothed - record_.mean) / meanWeight_;
    deviationWeight_ = longForgetting * deviationWeight_ + 1.0f;
    const float v = 1.0f / deviationWeight_;
    const float offset = record_.smoothed - record_.mean;
    record_.deviation = std::sqrt(record_.deviation * record_.deviation * (1.0f - v) + v * offset * offset);
    if (graph_ != nullptr) {
        graph_->queueParameterValue(outputName_, record_.smoothed);
        graph_->applyParameterCommands();
    }
}

void VAudioNodeFundamentalFrequency::processMono(float* samples, std::size_t frames) noexcept {
    keepLatest(samples, frames);
    sinceAnalysis_ += frames;
    if (sinceAnalysis_ >= static_cast<std::size_t>(interval_.value)) {
        analyse();
        sinceAnalysis_ = 0;
    }
}

}  // namespace kestrane::core::nodes

#include "kestrane/nodes/filters/VAudioNodeSmartEQ.hpp"

#include "kestrane/graph/AudioGraph.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/DesignFrequency.hpp"

#include <algorithm>
#include <cmath>

namespace kestrane::core::nodes {
namespace {

constexpr std::string_view analyzerTypeName = "VAudioNodeSpectrumAnalyzer";
// Corrections never land exactly on a tiny non-zero value: they are at least this far from 0.
constexpr float smallestCorrection = 1e-9f;
// A band record from reversed or equal edges has no usable Q; its filter gets the widest one instead.
constexpr float widestQ = 0.1f;

const SpectrumBandRecord* bandRecordAt(const AudioGraph* graph, const std::string& name) {
    if (graph == nullptr || name.empty()) {
        return nullptr;
    }
    const auto* published = static_cast<const PublishedRecord*>(graph->findSharedData(name));
    if (published == nullptr || published->kind != PublishedRecord::bandRecord) {
        return nullptr;
    }
    return static_cast<const SpectrumBandRecord*>(published->data);
}

}  // namespace

constexpr Setting VAudioNodeSmartEQ::settings[] = {
    wholeNumberSetting(names::smartAnalyzer, analyzerId, 0, 100, 0, "Spectrum analyzer index").appliedByNode(),
    listSetting(names::smartTargets, targetsId),
    numberSetting(names::smartMaxCorrection, maxCorrectionId, 0.0f, 100.0f, 24.0f, "Maximum correction (dB)")
        .appliedByNode(),
};

VAudioNodeSmartEQ::VAudioNodeSmartEQ(const NodeConstructorContext& context)
    : FAudioNode(context),
      analyzer_(settings[0]),
      targets_(settings[1]),
      maxCorrection_(settings[2]),
      lowestCorrection_(-maxCorrection_.value),
      graph_(context.graph) {
    registerSettings(settings, {&analyzer_, &targets_, &maxCorrection_});
    filters_.reserve(SpectrumBandRecord::maxBands);
}

std::string_view VAudioNodeSmartEQ::getTypeName() const { return "VAudioNodeSmartEQ"; }

std::string_view VAudioNodeSmartEQ::getVersion() const { return "1.0.0"; }

const SpectrumBandRecord* VAudioNodeSmartEQ::linkedRecord() const { return bandRecordAt(graph_, recordName_); }

int VAudioNodeSmartEQ::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1) {
        return handled;
    }
    switch (id) {
        case analyzerId: {
            // An index nobody publishes under leaves the previous analyzer followed.
            std::string name = publishedRecordName(analyzerTypeName, analyzer_.setValueClamped(value));
            if (bandRecordAt(graph_, name) != nullptr) {
                recordName_ = std::move(name);
            }
            rebuildFilters();
            return id;
        }
        case maxCorrectionId: lowestCorrection_ = -maxCorrection_.setValueClamped(value); return id;
        default: return -1;
    }
}

int VAudioNodeSmartEQ::setParameterList(int id, std::string_view commaSeparated) {
    if (id == targetsId) {
        VariableFloatList added(std::string(names::smartTargets));
        added.setFromText(commaSeparated, ',');
        targets_.value.insert(targets_.value.end(), added.value.begin(), added.value.end());
    }
    rebuildFilters();
    return id == targetsId ? id : -1;
}

// Filters exist only for a target list that matches the analyzer's bands; anything else keeps the
// filters there are.
void VAudioNodeSmartEQ::rebuildFilters() {
    const SpectrumBandRecord* record = linkedRecord();
    const std::size_t count = targets_.value.size();
    if (count == 0 || count > SpectrumBandRecord::maxBands || record == nullptr ||
        static_cast<std::size_t>(record->bandCount) != count) {
        return;
    }
    filters_.clear();
    for (std::size_t k = 0; k < count; ++k) {
        const float q = record->q[k] > 0.0f ? record->q[k] : widestQ;
        filters_.emplace_back(designFrequency(record->centreFrequency[k], sampleRate_), 0.0f, q, dsp::Peaking,
                              sampleRate_);
    }
}

float VAudioNodeSmartEQ::correctionDb(const SpectrumBandRecord& record, std::size_t band) const {
    const float level = record.slowRms[band];
    const float wanted = level > 0.0f ? targets_.value[band] - 20.0f * std::log10(level) : 0.0f;
    if (std::isnan(wanted)) {
        return lowestCorrection_;
    }
    const float correction = std::clamp(wanted, lowestCorrection_, maxCorrection_.value);
    if (correction > 0.0f && correction < smallestCorrection) {
        return smallestCorrection;
    }
    if (correction < 0.0f && correction > -smallestCorrection) {
        return -smallestCorrection;
    }
    return correction;
}

void VAudioNodeSmartEQ::processMono(float* samples, std::size_t frames) noexcept {
    const SpectrumBandRecord* record = linkedRecord();
    const bool correcting = record != nullptr && record->enabled;
    for (std::size_t k = 0; k < filters_.size(); ++k) {
        // The filters were made for the first targets; the list only ever grows behind them.
        const bool measured = correcting && k < targets_.value.size();
        filters_[k].setGain(measured ? correctionDb(*record, k) : 0.0f);
        filters_[k].process(samples, frames);
    }
}

}  // namespace kestrane::core::nodes

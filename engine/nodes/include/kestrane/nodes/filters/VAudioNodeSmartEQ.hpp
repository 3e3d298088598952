#pragma once

#include "kestrane/core/TypedVariables.hpp"
#include "kestrane/dsp/BiquadFilter.hpp"
#include "kestrane/graph/FAudioNode.hpp"
#include "kestrane/graph/PublishedRecord.hpp"

#include <string>
#include <vector>

namespace kestrane::core::nodes {

// Follows a spectrum analyzer of the same graph: one peaking filter per analyzer band, whose gain is set
// every block to the band's target level minus its measured slow level, within +-maxCorrection dB.
// The analyzer's record is looked up by name every block, so an analyzer that is removed or renamed
// simply stops correcting (the filters go flat) instead of leaving a link to a dead record.
// Each filter limits its output to [-1, 1].
class VAudioNodeSmartEQ : public FAudioNode {
public:
    static constexpr int analyzerId = 2;       // index of the analyzer, [0, 100]
    static constexpr int targetsId = 3;        // list: target level per band, dB
    static constexpr int maxCorrectionId = 4;  // dB, [0, 100]

    explicit VAudioNodeSmartEQ(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    int setParameter(int id, float value) override;
    // 3: appends the comma-separated levels to the targets. A piece that is not a number throws
    // std::runtime_error; the targets and the filters then stay as they were.
    int setParameterList(int id, std::string_view commaSeparated) override;

private:
    static const Setting settings[];
    // The analyzer's current record, or none (no graph, no link, or the analyzer has gone).
    const SpectrumBandRecord* linkedRecord() const;
    void rebuildFilters();
    float correctionDb(const SpectrumBandRecord& record, std::size_t band) const;

    VariableInteger analyzer_;
    VariableFloatList targets_;
    VariableFloat maxCorrection_;
    float lowestCorrection_;
    AudioGraph* graph_;
    std::string recordName_;  // empty until an analyzer has been found
    std::vector<dsp::BiquadFilter> filters_;
};

}  // namespace kestrane::core::nodes

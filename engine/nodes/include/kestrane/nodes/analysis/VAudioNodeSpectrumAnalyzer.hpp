#pragma once

#include "kestrane/core/TypedVariables.hpp"
#include "kestrane/dsp/BiquadFilter.hpp"
#include "kestrane/dsp/RunningRms.hpp"
#include "kestrane/graph/FAudioNode.hpp"
#include "kestrane/graph/PublishedRecord.hpp"

#include <array>
#include <memory>
#include <vector>

namespace kestrane::core::nodes {

class RecordPublication;

// Splits the voice into up to 100 bands (octaves, third octaves or decades above a base frequency, or
// a list of band edges) and measures each band's fast and slow running RMS and held peak. The levels
// are published for other nodes of the graph (the smart equaliser) under "VAudioNodeSpectrumAnalyzer_"
// and the index, and the long-term spectrum can be saved to the user's data folder when the node goes.
// The audio passes unchanged.
class VAudioNodeSpectrumAnalyzer : public FAudioNode {
public:
    static constexpr int baseFrequencyId = 2;
    static constexpr int bandCountId = 3;
    static constexpr int spacingId = 4;
    static constexpr int indexId = 5;
    static constexpr int edgesId = 6;
    static constexpr int analysisOnId = 7;
    static constexpr int saveId = 8;

    enum Spacing : int { Octaves = 0, ThirdOctaves = 1, Decades = 2 };

    VAudioNodeSpectrumAnalyzer();
    explicit VAudioNodeSpectrumAnalyzer(const NodeConstructorContext& context);
    ~VAudioNodeSpectrumAnalyzer() override;

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    int setParameter(int id, float value) override;
    // 6: appends the comma-separated edges (low, high, low, high, ...) to the list; once the list holds
    // an even number of values the bands are laid out from it. A piece that is not a number throws
    // std::runtime_error and leaves the list as it was.
    int setParameterList(int id, std::string_view commaSeparated) override;

    const SpectrumBandRecord& getRecord() const noexcept { return record_; }

private:
    static const Setting settings[];
    struct Band {
        dsp::BiquadFilter highPass;
        dsp::BiquadFilter lowPass;
        dsp::RunningRms fast{};
        dsp::RunningRms slow{};
        float peak = 0.0f;
    };

    void layOutPreset();
    void layOutCustom();
    void addBand(float low, float high);
    void startLayout();
    void measure(const float* samples, std::size_t frames);

    VariableFloat baseFrequency_;
    VariableInteger bandCount_;
    VariableInteger spacing_;
    VariableInteger index_;
    VariableFloatList edges_;
    VariableBoolean analysisOn_;
    VariableBoolean save_;
    std::vector<Band> bands_;
    SpectrumBandRecord record_;
    std::array<float, SpectrumBandRecord::maxBands> blockPeaks_{};
    std::unique_ptr<RecordPublication> publication_;
};

}  // namespace kestrane::core::nodes

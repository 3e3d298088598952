#pragma once

#include "kestrane/core/TypedVariables.hpp"
#include "kestrane/dsp/PeakEnvelope.hpp"
#include "kestrane/dsp/SpectralPitchShifter.hpp"
#include "kestrane/graph/FAudioNodeFFT.hpp"

#include <string>

namespace kestrane::core {
class AudioGraph;
}

namespace kestrane::core::nodes {

// Re-shapes the melody inside a spectral chain: it follows the pitch record a fundamental-frequency node
// of the graph publishes, takes the current pitch as a number of deviations from the voice's long-term
// mean and moves it to the same number of target spreads around a target centre. A small spread flattens
// the intonation, a large one exaggerates it. The target is recomputed only when the pitch moves by more
// than 1 / (2 x sensitivity) of the pitch it was last computed for.
class VAudioNodeSmartVibratoFFT : public FAudioNodeFFT {
public:
    static constexpr int trackerIndexId = 2;
    static constexpr int targetId = 3;
    static constexpr int formantsId = 4;
    static constexpr int envelopePointsId = 5;
    static constexpr int sensitivityId = 6;

    VAudioNodeSmartVibratoFFT();
    explicit VAudioNodeSmartVibratoFFT(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    // 2 index of the pitch tracker to follow [0, 100]: its record is looked up now, and when there is
    // none the node keeps following what it followed; 4 formants kept (> 0.5); 5 envelope points
    // [2, 200]; 6 sensitivity [0.01, 50].
    int setParameter(int id, float value) override;
    // 3 "centre,spread" in Hz, appended to what the list holds; only a list of exactly two values
    // drives the target.
    int setParameterList(int id, std::string_view text) override;
    void processSpectrum(float* spectrum, std::size_t blockFrames, int fftSize, int overlap,
                         bool fullSpectrum) noexcept override;

    double getCurrentRatio() const noexcept { return ratio_; }

private:
    static const Setting settings[];
    void follow(int index);
    void updateTarget();

    VariableInteger trackerIndex_;
    VariableFloatList target_;
    VariableBoolean formants_;
    VariableInteger envelopePoints_;
    VariableFloat sensitivity_;
    AudioGraph* graph_;
    // The name of the record followed; it is looked up again every frame, since its publisher may go.
    std::string followedName_;
    double targetFrequency_ = -1.0;
    double lastPitch_ = -1.0;
    double ratio_ = 1.0;
    dsp::SpectralPitchShifter shifter_;
    dsp::PeakEnvelope envelope_;
};

}  // namespace kestrane::core::nodes

#pragma once

#include "kestrane/signal/MelFeatureCalculator.hpp"

#include <vector>

namespace kestrane::ai {

// The mel spectrum a version 2 voice conditions its vocoder on, made source-filter style: a band-limited
// pulse train at the F0 is written into a one-second ring at the output rate, a frame trailing it by five
// hops and half a window is analysed, and its magnitudes are mixed towards a flat floor by the
// aperiodicity, reduced to 100 mel bands, shaped by the predicted envelope and normalised. Sized when it
// is built; a block allocates nothing.
class DoZudu3SourceFilter {
public:
    static constexpr int bands = 100;
    static constexpr int aperiodicityValues = 10;
    static constexpr int halfTaps = 10;

    // Throws std::invalid_argument for an output rate the analyser has no filterbank for.
    DoZudu3SourceFilter(int outputRate, int hop);

    // One hop of pulses, the exponent moving linearly from f0 at the hop's start to f0End at its end
    // (octaves relative to 440 Hz), then the trailing frame's analysis.
    void excite(float f0, float f0End);
    // prenet: 100 envelope values then 10 aperiodicity inputs (turned into their sigmoids in place);
    // writes the 100 normalised bands into `mel`.
    void shape(float* prenet, float* mel);

    const std::vector<float>& ring() const { return ring_; }
    int writePosition() const { return write_; }
    float nextPulse() const { return nextPulse_; }
    const std::vector<float>& magnitudes() const { return magnitudes_; }

private:
    int rate_, hop_, window_;
    signal::MelFeatureCalculator analyser_;
    std::vector<float> normalisers_, frame_, ring_, magnitudes_;
    int write_ = 0;
    float nextPulse_ = 0.0f;
};

}  // namespace kestrane::ai

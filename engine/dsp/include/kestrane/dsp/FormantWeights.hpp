#pragma once

#include <array>
#include <span>

namespace kestrane::dsp {

class PeakEnvelope;

// The gains that carry a frame's spectral envelope across a pitch shift: a partial moved from bin
// `source` to bin `target` is weighted by envelope(target) / envelope(source), in dB. The envelope is the
// peak envelope held down to the strongest magnitude within 100 Hz (its straight lines bridge the valleys
// between formants high above the partials in them) and, when shifting down, averaged in dB over up to
// 500 Hz on either side: each band is then filled from a higher, weaker and noisier one, and an envelope
// that follows single harmonics lifts those partials by a different amount every frame, which leaves a
// lowered voice rough and unvoiced. Shifting up, partials come from the stronger bands below and the
// formants' edges are kept sharp.
class FormantWeights {
public:
    static constexpr int maxBins = 2049;

    // Builds the envelope over the bins of magnitudes (at most maxBins), binHz apart, for a shift by ratio.
    void build(const PeakEnvelope& envelope, std::span<const float> magnitudes, double binHz, double ratio);

    // The gain for a partial moved from source to target (both within the bins built), at most 30 dB.
    double gain(int source, int target) const;

private:
    int bins_ = 0;
    std::array<double, maxBins> levelDb_{};
    std::array<double, maxBins + 1> runningSum_{};
};

}  // namespace kestrane::dsp

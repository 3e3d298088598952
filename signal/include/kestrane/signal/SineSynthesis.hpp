#pragma once

#include "kestrane/signal/Frame.hpp"
#include "kestrane/signal/NamespaceTraits.hpp"

#include <cstdint>
#include <random>
#include <vector>

namespace kestrane::signal {

// Renders the sinusoidal partials of spectral frames straight into packed spectra: each partial adds the
// main lobe of a window's transform around its frequency, scaled by its level and turned by its phase. It
// remembers the last frame it rendered, so that the phases of continuing partials advance with their
// frequencies from one frame to the next; partials that start take a random phase from a generator of its
// own (reproducible per seed, nothing shared between threads).
template <class Traits>
class BasicSineSynthesis {
public:
    using Frame = BasicFrame<Traits>;

    enum class Lobe { blackmanHarrisTable, computedType10 };
    static constexpr float maxLobeScale = 16.0f;

    // Room for frames of up to `partials` partials, so that rendering them allocates nothing.
    explicit BasicSineSynthesis(int partials = 1000, std::uint32_t seed = 1);

    // Adds the partials of `frame` to the packed spectrum of 2·bins floats. Phases: the frame's own when it
    // has them, else carried on from the previous frame over `hop` samples (twice that advance when
    // phaseSetting ≤ 0), else random. A frame without levels or frequencies loses its partials and adds
    // nothing. lobeScale widens the computed lobe and is held to [1, maxLobeScale]. Always 0.
    int render(Frame& frame, float* spectrum, int sampleRate, int bins, int hop, float phaseSetting, float lobeScale);

    void seed(std::uint32_t value) { random_.seed(value); }
    Lobe lobe = Lobe::blackmanHarrisTable;

    // The last rendered frame: level (10000: no partial), frequency and phase per partial.
    int previousCount() const { return previousCount_; }
    float previousLevel(int i) const { return levels_[i]; }
    float previousFrequency(int i) const { return frequencies_[i]; }
    float previousPhase(int i) const { return phases_[i]; }
    float previousPitch() const { return previousPitch_; }

private:
    std::vector<float> levels_;
    std::vector<float> frequencies_;
    std::vector<float> phases_;
    int previousCount_ = 0;
    float previousPitch_ = 0.0f;
    std::minstd_rand random_;
};

extern template class BasicSineSynthesis<TransRTTraits>;
extern template class BasicSineSynthesis<F0RTTraits>;

}  // namespace kestrane::signal

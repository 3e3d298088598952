#pragma once

#include "kestrane/signal/Frame.hpp"
#include "kestrane/signal/NamespaceTraits.hpp"

#include <array>
#include <span>

namespace kestrane::signal {

// The pulse phase of voiced frames: the phase of the fundamental at which the first harmonics (partial j is
// harmonic j + 1) line up best, that is where the glottal pulse sits in the period. The synthesis places its
// grains by it, so the tracker keeps it moving smoothly: it searches the best alignment, keeps the last 15
// results, notes when they have settled, and moves the returned phase only part of the way towards a new
// estimate, the more the clearer the estimate. Allocates nothing.
class PulsePhaseTracker {
public:
    static constexpr int historyLength = 15;

    // The new pulse phase in [0, 2π) for `frame` at pitch `hz`, from the phase returned for the previous
    // frame. `pitchHistory` holds the pitches (Hz, 0 without) of the frames before this one, newest last;
    // `voicedFrames` counts the voiced frames analysed before this one.
    template <class Traits>
    float track(float previousPhase, float hz, const BasicFrame<Traits>& frame, std::span<const float> pitchHistory,
                int voicedFrames);

    bool stable() const { return stable_; }
    const std::array<float, historyLength>& phaseHistory() const { return phases_; }

private:
    struct Alignment {
        float phase;
        double dispersion;
    };

    // The fundamental phase of the candidate with the smallest weighted mean phase step between neighbouring
    // harmonics, over 80 candidates a fortieth of π apart; the previous phase when no harmonic is usable.
    template <class Traits>
    static Alignment align(float previousPhase, float hz, const BasicFrame<Traits>& frame, int harmonics);
    void judgeStability(std::span<const float> pitchHistory, int voicedFrames);

    std::array<float, historyLength> phases_{};
    bool stable_ = false;
};

}  // namespace kestrane::signal

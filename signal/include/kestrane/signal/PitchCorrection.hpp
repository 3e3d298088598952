#pragma once

#include "kestrane/signal/NamespaceTraits.hpp"

#include <array>

namespace kestrane::signal {

// Repairs the pitch of the three middle frames of a five-frame window (Hz, oldest first, 0 = unvoiced):
// single- and two-frame octave errors and outliers are replaced from their neighbours, and voiced islands
// too short to be speech, at onsets and offsets, are silenced. `forceVoiced` keeps every frame voiced that
// a rule would otherwise silence. Only entries 1, 2 and 3 change.
template <class Traits>
void correctFiveFrames(std::array<float, 5>& hz, bool forceVoiced);

}  // namespace kestrane::signal

#pragma once

#include "kestrane/signal/Transformer.hpp"

namespace kestrane::signal {

// The voice transformer's parameters as the timbre effect sets them: an analysis hop of 256 samples
// (`fineAnalysis`, else 512), the F0 tracker's alternative voicing (`alternativeVoicing`), and the lowest
// pitch by quality (0: 25 Hz, 1: 55 Hz, 2: 60 Hz). Every value holds at any time; the time mode is timed.
void applyTimbreEffectSettings(LuTransRT::CTransformer& parameters, float sampleRate, bool fineAnalysis,
                               bool alternativeVoicing, int quality);

}  // namespace kestrane::signal

// Nanoseconds per 256-frame block for the SoundTouch pitch shifter and voice tune nodes, mono and stereo.
#include "NodeBlockBenchmarks.hpp"
#include "kestrane/nodes/pitch/VAudioNodeFormantPitchShifter.hpp"
#include "kestrane/nodes/pitch/VAudioNodeVoicetuneWsola.hpp"

using namespace kestrane::core::nodes;
using namespace kestrane::nodes::bench;

namespace {

const bool registered = registerNodeBlockBenchmarks({
    {"VAudioNodeFormantPitchShifter",
     withSettings<VAudioNodeFormantPitchShifter>({{VAudioNodeFormantPitchShifter::semitonesId, 5.0f}})},
    // A voice at 450 Hz, pulled to A4.
    {"VAudioNodeVoicetuneWsola",
     withSettings<VAudioNodeVoicetuneWsola>({{VAudioNodeVoicetuneWsola::inputFrequencyId, 450.0f}})},
});

}  // namespace

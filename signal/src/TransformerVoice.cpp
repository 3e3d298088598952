/*
 * Sets a voice's starting state: a frequency warp that maps 0..1 onto itself, a flat 0 dB
 * equaliser, and a silent output ring.
 */
#include "kestrane/signal/TransformerVoice.hpp"

#include <algorithm>
#include <cmath>

namespace kestrane::signal {

namespace {

void twoPointCurve(LuTransRT::CEnvelope& curve, float minimum, float maximum, float first, float last) {
    curve.configure(envelope::pointArray, envelope::realValues, envelope::linear, minimum, maximum, first, 2, false,
                    false);
    curve.setPoint(0, 0.0, first);
    curve.setPoint(1, 1.0, last);
}

}  // namespace

VoiceControls::VoiceControls() {
    twoPointCurve(frequencyWarp, 0.0f, 1.0f, 0.0f, 1.0f);
    twoPointCurve(equaliser, -100.0f, 100.0f, 0.0f, 0.0f);
}

// The ring holds 1.25 times the latency but at least two seconds: at 44100 Hz, 0.5 s of latency
// still gives 88200 samples. Positions start negative by the output delay.
VoiceOutputRing::VoiceOutputRing(float latencySeconds, float sampleRate, float outputDelaySeconds)
    : samples(static_cast<std::size_t>(std::max(latencySeconds * sampleRate * 1.25f, std::trunc(2.0f * sampleRate))),
              0.0f),
      grainStartPosition(-static_cast<std::int64_t>(outputDelaySeconds * sampleRate)),
      readPosition(grainStartPosition) {}

}  // namespace kestrane::signal

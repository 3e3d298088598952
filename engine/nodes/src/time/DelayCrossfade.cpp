/*
 * Turns a crossfade time into a per-sample gain step: 22 ms at 48 kHz gives 1/1056.
 */
#include "kestrane/nodes/time/DelayCrossfade.hpp"

#include "support/NodeSettings.hpp"

namespace kestrane::core::nodes {

void DelayCrossfade::setTime(float milliseconds, float sampleRate) { step = crossfadeStep(milliseconds, sampleRate); }

}  // namespace kestrane::core::nodes

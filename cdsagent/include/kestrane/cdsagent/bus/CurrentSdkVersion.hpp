#pragma once

#include "kestrane/bus/SemanticVersion.hpp"

namespace kestrane::cdsa {

// The audio engine version learned from the audio agent; 3.5.0 until then, with a warning on each read.
agents::bus::SemanticVersion getCurrentSdkVersion();
void setCurrentSdkVersion(const agents::bus::SemanticVersion& version);

}  // namespace kestrane::cdsa

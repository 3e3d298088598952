#pragma once

#include "kestrane/json/Json.hpp"

namespace kestrane::agents::bus {

// The agents write an error's code as its 32 bits read unsigned, so that a negative code comes as its two's
// complement (-89 as 4294967207): its readers (the desktop, its log and the front end, the command-line client) read it
// as the signed number it is.
void readErrorCodeAsSigned(nlohmann::json& payload);

}  // namespace kestrane::agents::bus

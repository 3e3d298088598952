#pragma once

#include "kestrane/json/Json.hpp"

namespace kestrane {

// The agents write an error's code as its 32 bits read unsigned, so that a negative code comes as its two's
// complement (-89 as 4294967207): the desktop, its log and the front end read it as the signed number it is.
void readErrorCodeAsSigned(nlohmann::json& payload);

}  // namespace kestrane

#pragma once

#include "kestrane/audioagent/Error.hpp"

#include <string>

namespace kestrane::audioagent {

// The agent's Error for a failed engine call: the engine's result code (negative) with the caller's
// description of what failed, followed by the engine's own text for the code.
Error engineError(int engineCode, const std::string& description);

}  // namespace kestrane::audioagent

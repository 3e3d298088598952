#pragma once

#include <cstdint>

namespace kestrane::agents::bus {

// The service environment a program talks to.
enum class Environment : std::int32_t { kIntegration = 0, kStaging = 1, kProduction = 2 };

// Returns the value unchanged when it is a known environment; otherwise throws std::runtime_error
// "New unimplemented Environment value (with numeric representation: N)".
Environment checkEnvironment(Environment environment);

}  // namespace kestrane::agents::bus

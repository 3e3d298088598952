#pragma once

#include <string_view>

namespace kestrane::except {

// Reports a notable event that is no exception (a message the routing could not use, a registry entry
// that could not be written) as one crash-report message event of level info under the logger "custom".
// Logs nothing; never throws.
void captureCustomMessage(std::string_view text);

}  // namespace kestrane::except

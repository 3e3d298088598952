#pragma once

#include <cstdint>

namespace kestrane::Utils {

// A TCP port that was free a moment ago (bound on port 0 of any address, then released); 0 when none.
std::uint16_t findFreeTcpPort();
inline bool isValidPort(std::uint16_t port) { return port != 0; }

}  // namespace kestrane::Utils

#pragma once

#include <cstdint>
#include <string>

namespace kestrane::agents::bus {

// What a Shutdown command delivers: its reason text and the sender's header source id.
struct ShutdownReason {
    std::string reason;
    std::uint32_t sourceId = 0;

    friend bool operator==(const ShutdownReason&, const ShutdownReason&) = default;
};

}  // namespace kestrane::agents::bus

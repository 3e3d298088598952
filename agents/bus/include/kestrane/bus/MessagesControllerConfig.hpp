#pragma once

#include "kestrane/bus/MessageSource.hpp"
#include "kestrane/bus/Uuid.hpp"

#include <chrono>
#include <cstdint>
#include <functional>

namespace kestrane::agents::bus {

struct MessagesControllerConfig {
    // The participant's identity; its sourceId is replaced by the one the broker assigns.
    MessageSource source;
    // Called once, on the controller thread, with the assigned source id.
    std::function<void(std::uint32_t)> handshakeCallback;
    // Optional: called once for every other participant the broker reports as initialised; when set,
    // the controller asks for GetInitializedAgents every initCompleteDelay for the time-out below.
    std::function<void(const MessageSource&)> agentInitializedCallback;
    std::chrono::milliseconds getInitializedAgentsTimeout{10000};
    std::function<Uuid()> messageIdGenerator = &Uuid::generate;
    std::chrono::milliseconds initCompleteDelay{1000};
    std::chrono::milliseconds tickPeriod{10};
};

} // namespace kestrane::agents::bus

#pragma once

#include "kestrane/bus/MessageSource.hpp"
#include "kestrane/bus/Uuid.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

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
    // Optional: told the id of every GetInitializedAgents request the controller sends, so that another
    // reader of the broker's answers (ShutdownSenders::expectAnswer) takes them as answers to its own.
    std::function<void(const std::string& requestId)> agentListRequested;
    std::function<Uuid()> messageIdGenerator = &Uuid::generate;
    std::chrono::milliseconds initCompleteDelay{1000};
    // The longest the controller sleeps when nothing arrives; a message wakes it at once.
    std::chrono::milliseconds tickPeriod{10};
    // Messages waiting for the controller thread beyond this many are dropped and counted in the log:
    // a flood must not grow the queue without bound.
    std::size_t maxQueuedMessages = 10000;
};

}  // namespace kestrane::agents::bus

#pragma once

#include "kestrane/bus/Message.hpp"
#include "kestrane/bus/MessageKey.hpp"

#include <optional>

namespace kestrane::agents::bus {

// Base of every bus message handler. The messages controller dispatches each message to the handler
// registered under its key and publishes the returned reply, stamped with the controller's identity.
// An empty reply publishes nothing, so a handler can answer later by itself.
class MessageHandlerBase {
public:
    virtual ~MessageHandlerBase() = default;
    virtual std::optional<Message> handle(const Message& message) = 0;
    virtual MessageKey key() const = 0;
};

}  // namespace kestrane::agents::bus

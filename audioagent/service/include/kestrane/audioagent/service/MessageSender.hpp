#pragma once

#include "kestrane/bus/Message.hpp"
#include "kestrane/bus/MessageSource.hpp"

#include <functional>

namespace kestrane::agents::bus {
class Reactor;
}

namespace kestrane::audioagent {

// Publishes what the agent sends outside a handler's return value (late replies, events, requests),
// stamped with the agent's identity as it is at the moment of sending.
class MessageSender {
public:
    MessageSender(agents::bus::Reactor& reactor, std::function<agents::bus::MessageSource()> identity)
        : reactor_(reactor), identity_(std::move(identity)) {}

    // False when the reactor refused to queue it.
    bool send(agents::bus::Message message);

private:
    agents::bus::Reactor& reactor_;
    std::function<agents::bus::MessageSource()> identity_;
};

}  // namespace kestrane::audioagent

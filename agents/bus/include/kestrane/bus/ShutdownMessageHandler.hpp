#pragma once

#include "kestrane/bus/MessageHandlerBase.hpp"
#include "kestrane/bus/ShutdownReason.hpp"

#include <cstdint>
#include <functional>

namespace kestrane::agents::bus {

// Handles (Commands, "Shutdown"): calls the callback for a command from an initialised participant
// that carries a non-empty "reason" and is addressed to this participant or, without "sourceId", to
// everyone. Never replies.
class ShutdownMessageHandler final : public MessageHandlerBase {
public:
    ShutdownMessageHandler(std::function<void(ShutdownReason)> callback, std::uint32_t ownSourceId);

    std::optional<Message> handle(const Message& message) override;
    MessageKey key() const override;

private:
    std::function<void(ShutdownReason)> callback_;
    std::uint32_t ownSourceId_;
};

} // namespace kestrane::agents::bus

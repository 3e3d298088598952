#pragma once

#include "kestrane/bus/MessageHandlerBase.hpp"
#include "kestrane/bus/ShutdownReason.hpp"

#include <cstdint>
#include <functional>

namespace kestrane::agents::bus {

// Handles (Commands, "Shutdown"): calls the callback for a command from an initialised participant
// that carries a non-empty "reason" and is addressed to this participant or, without "sourceId", to
// everyone. With acceptsSender, a command whose header source id it refuses is logged (the sender's id
// only) and ignored. Never replies.
class ShutdownMessageHandler final : public MessageHandlerBase {
public:
    using SenderCheck = std::function<bool(std::uint32_t sourceId)>;

    ShutdownMessageHandler(std::function<void(ShutdownReason)> callback, std::uint32_t ownSourceId,
                           SenderCheck acceptsSender = {});

    std::optional<Message> handle(const Message& message) override;
    MessageKey key() const override;

private:
    std::function<void(ShutdownReason)> callback_;
    std::uint32_t ownSourceId_;
    SenderCheck acceptsSender_;
};

}  // namespace kestrane::agents::bus

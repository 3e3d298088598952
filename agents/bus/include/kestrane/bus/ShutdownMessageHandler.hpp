#pragma once

#include "kestrane/bus/MessageHandlerBase.hpp"
#include "kestrane/bus/ShutdownReason.hpp"
#include "kestrane/bus/ShutdownSenders.hpp"

#include <cstdint>
#include <functional>

namespace kestrane::agents::bus {

// Handles (Commands, "Shutdown"): calls the callback for a command from an initialised participant
// that carries a non-empty "reason" and is addressed to this participant or, without "sourceId", to
// everyone. With a sender check, a command whose sender it refuses is logged (the sender's id only) and
// ignored, and one it holds is left to the check, which hands it back later. Never replies.
class ShutdownMessageHandler final : public MessageHandlerBase {
public:
    using SenderCheck = std::function<SenderVerdict(const Message& shutdown)>;
    using OwnSourceId = std::function<std::uint32_t()>;

    ShutdownMessageHandler(std::function<void(ShutdownReason)> callback, std::uint32_t ownSourceId,
                           SenderCheck judgeSender = {});
    // The own id read as each command arrives: a handler registered before the handshake is complete.
    ShutdownMessageHandler(std::function<void(ShutdownReason)> callback, OwnSourceId ownSourceId,
                           SenderCheck judgeSender);

    std::optional<Message> handle(const Message& message) override;
    MessageKey key() const override;

private:
    std::function<void(ShutdownReason)> callback_;
    OwnSourceId ownSourceId_;
    SenderCheck judgeSender_;
};

}  // namespace kestrane::agents::bus

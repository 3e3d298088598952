#pragma once

#include "kestrane/bus/MessageHandlerBase.hpp"

#include <functional>

namespace kestrane::agents::bus {

// The controller's own handlers (InitAck, GetInitializedAgents replies): a key and a function.
class DelegatingMessageHandler final : public MessageHandlerBase {
public:
    using Handle = std::function<std::optional<Message>(const Message&)>;

    DelegatingMessageHandler(MessageKey key, Handle handle) : key_(std::move(key)), handle_(std::move(handle)) {}

    std::optional<Message> handle(const Message& message) override { return handle_(message); }
    MessageKey key() const override { return key_; }

private:
    MessageKey key_;
    Handle handle_;
};

}  // namespace kestrane::agents::bus

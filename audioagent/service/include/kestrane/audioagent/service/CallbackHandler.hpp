#pragma once

#include "kestrane/bus/IMessagesControllerImpl.hpp"
#include "kestrane/bus/MessageKey.hpp"

#include <functional>
#include <optional>

namespace kestrane::audioagent {

using MessageCallback = std::function<std::optional<agents::bus::Message>(const agents::bus::Message&)>;

// Registers a plain callback as the handler of key. False for an empty callback or a key already taken
// (the first handler stays).
bool registerCallbackHandler(agents::bus::IMessagesControllerImpl& controller, agents::bus::MessageKey key,
                             MessageCallback callback);

}  // namespace kestrane::audioagent

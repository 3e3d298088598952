#pragma once

#include "kestrane/audioagent/service/ContentProvider.hpp"
#include "kestrane/bus/IMessagesControllerImpl.hpp"

namespace kestrane::audioagent {

// Hands the content agent's replies, failures and notifications, and its announcement on joining the
// bus, to the content provider. False when one of them could not be registered.
bool registerContentProviderCallbacks(agents::bus::IMessagesControllerImpl& controller, ContentProvider& content);

}  // namespace kestrane::audioagent

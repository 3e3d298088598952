#pragma once

#include "kestrane/cdsagent/bus/CDSAMessageHandler.hpp"

#include <cstdint>

namespace kestrane::cdsa::domain::messages::handlers {

// (Commands, "AddCustomCollectionImage"): uploads a local image as the cover of a custom collection and
// then deletes it; the reply is {"manifest": the collection's manifest}, 56 on failure. The cover comes
// from the bus, so it must be a regular file of at most kMaxCoverBytes inside the agent's upload folders
// (links followed); no file elsewhere is looked at, read or deleted.
class AddCustomCollectionImageMessageHandler final : public CDSAMessageHandler {
public:
    static constexpr std::uintmax_t kMaxCoverBytes = 16 * 1024 * 1024;

    agents::bus::MessageKey key() const override;

protected:
    std::optional<CDSAMessage> handleMessageImpl(CDSAMessage request, TaskContext& context) override;
};

}  // namespace kestrane::cdsa::domain::messages::handlers

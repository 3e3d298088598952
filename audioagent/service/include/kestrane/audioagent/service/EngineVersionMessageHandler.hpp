#pragma once

#include "kestrane/audioagent/service/AgentMessageHandler.hpp"
#include "kestrane/bus/SemanticVersion.hpp"

namespace kestrane::audioagent {

// "GetNimbelVersion": answers {"version": text} with the audio engine's version. The content agent asks
// until it is answered and joins the bus only then: its content queries carry the version.
class EngineVersionMessageHandler final : public AgentMessageHandler {
public:
    explicit EngineVersionMessageHandler(agents::bus::SemanticVersion version)
        : AgentMessageHandler("GetNimbelVersion"), version_(version) {}

private:
    std::optional<agents::bus::Message> body(const AgentMessage& request) override {
        return makeReplyWithObject(request, {{"version", version_.toString()}});
    }
    bool objectRequired() const override { return false; }

    agents::bus::SemanticVersion version_;
};

}  // namespace kestrane::audioagent

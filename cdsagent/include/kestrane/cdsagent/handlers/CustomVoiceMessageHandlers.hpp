#pragma once

#include "kestrane/cdsagent/bus/CDSAMessageHandler.hpp"

namespace kestrane::cdsa::domain::messages::handlers {

// (Commands, "ImportCustomVoice"): a voice snapshot becomes a custom voice of the user; the reply is
// the new voice's manifest, 51 with the service's reason on failure.
class ImportCustomVoiceMessageHandler final : public CDSAMessageHandler {
public:
    agents::bus::MessageKey key() const override;

protected:
    std::optional<CDSAMessage> handleMessageImpl(CDSAMessage request, TaskContext& context) override;
};

// (Commands, "RemoveCustomVoice"): deletes a custom voice at the service and from the cache; 45 with
// the voice's id on failure.
class RemoveCustomVoiceMessageHandler final : public CDSAMessageHandler {
public:
    agents::bus::MessageKey key() const override;

protected:
    std::optional<CDSAMessage> handleMessageImpl(CDSAMessage request, TaskContext& context) override;
};

// (Commands, "UpdateCustomVoice"): a new name, parameter list or icon of a custom voice; the reply is
// the updated manifest, 46 on failure.
class UpdateCustomVoiceMessageHandler final : public CDSAMessageHandler {
public:
    agents::bus::MessageKey key() const override;

protected:
    std::optional<CDSAMessage> handleMessageImpl(CDSAMessage request, TaskContext& context) override;
};

// (Commands, "ModifyVoiceParameters"): new parameter values of a voice, sent to the service only (the
// cache keeps its manifest); 46 on failure.
class ModifyVoiceParametersMessageHandler final : public CDSAMessageHandler {
public:
    agents::bus::MessageKey key() const override;

protected:
    std::optional<CDSAMessage> handleMessageImpl(CDSAMessage request, TaskContext& context) override;
};

}  // namespace kestrane::cdsa::domain::messages::handlers

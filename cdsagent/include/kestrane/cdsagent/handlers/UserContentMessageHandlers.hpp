#pragma once

#include "kestrane/cdsagent/bus/CDSAMessageHandler.hpp"

namespace kestrane::cdsa::domain::messages::handlers {

// (Commands, "addNewUserSound"): creates the user's sound in a collection; the reply's type is
// "NewFileImported". 57 when the service says the limit is reached, else 42.
class AddNewUserSoundMessageHandler final : public CDSAMessageHandler {
public:
    agents::bus::MessageKey key() const override;

protected:
    std::optional<CDSAMessage> handleMessageImpl(CDSAMessage request, TaskContext& context) override;
};

// (Commands, "CreateCustomVoice"): a voice of the user's derived from another one; 44 on failure.
class CreateCustomVoiceMessageHandler final : public CDSAMessageHandler {
public:
    agents::bus::MessageKey key() const override;

protected:
    std::optional<CDSAMessage> handleMessageImpl(CDSAMessage request, TaskContext& context) override;
};

// (Commands, "CancelFilesUploading"): deletes the named files of cancelled uploads from the download
// folder; 47 names the files left when one cannot be deleted.
class CancelFilesUploadingMessageHandler final : public CDSAMessageHandler {
public:
    agents::bus::MessageKey key() const override;

protected:
    std::optional<CDSAMessage> handleMessageImpl(CDSAMessage request, TaskContext& context) override;
};

}  // namespace kestrane::cdsa::domain::messages::handlers

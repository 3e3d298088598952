#pragma once

#include "kestrane/cdsagent/bus/CDSAMessageHandler.hpp"

namespace kestrane::cdsa::domain::messages::handlers {

// (Commands, "UpdateCustomSound"): new name, description and icon of the user's sound; 46 on failure.
class UpdateCustomSoundMessageHandler final : public CDSAMessageHandler {
public:
    agents::bus::MessageKey key() const override;

protected:
    std::optional<CDSAMessage> handleMessageImpl(CDSAMessage request, TaskContext& context) override;
};

// (Commands, "UploadCustomSound"): uploads the file of the sound's first audio asset; -99 without one,
// 43 (with the sound's id) when the upload fails.
class UploadCustomSoundMessageHandler final : public CDSAMessageHandler {
public:
    agents::bus::MessageKey key() const override;

protected:
    std::optional<CDSAMessage> handleMessageImpl(CDSAMessage request, TaskContext& context) override;
};

// (Commands, "removeResourceFromCollection"): ResourceRemoved goes out first when nothing cached lists
// the resource any more; 53 with both ids on failure.
class RemoveResourceFromCollectionMessageHandler final : public CDSAMessageHandler {
public:
    agents::bus::MessageKey key() const override;

protected:
    std::optional<CDSAMessage> handleMessageImpl(CDSAMessage request, TaskContext& context) override;
};

// (Commands, "saveFavorite"): marks a resource as favourite at the service; 48 on failure.
class SaveFavoriteMessageHandler final : public CDSAMessageHandler {
public:
    agents::bus::MessageKey key() const override;

protected:
    std::optional<CDSAMessage> handleMessageImpl(CDSAMessage request, TaskContext& context) override;
};

}  // namespace kestrane::cdsa::domain::messages::handlers

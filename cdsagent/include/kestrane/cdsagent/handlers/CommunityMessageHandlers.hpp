#pragma once

#include "kestrane/cdsagent/bus/CDSAMessageHandler.hpp"

namespace kestrane::cdsa::domain::messages::handlers {

// (Commands, "AddCommunitySoundToCollection"): imports a community sound; 57 when the service says the
// limit is reached, else 50.
class AddCommunitySoundToCollectionMessageHandler final : public CDSAMessageHandler {
public:
    agents::bus::MessageKey key() const override;

protected:
    std::optional<CDSAMessage> handleMessageImpl(CDSAMessage request, TaskContext& context) override;
};

// (Commands, "AddCommunitySoundToFavorite"): adds a community sound to the favourites; 57 or 52.
class AddCommunitySoundToFavoriteMessageHandler final : public CDSAMessageHandler {
public:
    agents::bus::MessageKey key() const override;

protected:
    std::optional<CDSAMessage> handleMessageImpl(CDSAMessage request, TaskContext& context) override;
};

// (Commands, "deleteFavorite"): removes a favourite; ResourceRemoved goes out first when no cached
// resource lists it any more; 49 on failure. The id must be a GUID.
class DeleteFavoriteMessageHandler final : public CDSAMessageHandler {
public:
    agents::bus::MessageKey key() const override;

protected:
    std::optional<CDSAMessage> handleMessageImpl(CDSAMessage request, TaskContext& context) override;
};

}  // namespace kestrane::cdsa::domain::messages::handlers

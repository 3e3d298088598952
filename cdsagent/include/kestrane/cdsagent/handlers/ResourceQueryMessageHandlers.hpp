#pragma once

#include "kestrane/cdsagent/bus/CDSAMessageHandler.hpp"

#include <atomic>
#include <cstdint>

namespace kestrane::cdsa::domain::messages::handlers {

// (Commands, "GetAllResources"): the service's catalogue; the reply lists the collections with
// "Favorites" and "My Voices" always last, then icons are fetched and announced when asked for.
class GetAllResourcesMessageHandler final : public CDSAMessageHandler {
public:
    agents::bus::MessageKey key() const override;

protected:
    std::optional<CDSAMessage> handleMessageImpl(CDSAMessage request, TaskContext& context) override;

private:
    std::atomic<std::uint32_t> replyCounter_{1};
};

// (Commands, "getCollections"): the service's collections with their thumbnails and icons attached.
class GetCollectionsMessageHandler final : public CDSAMessageHandler {
public:
    agents::bus::MessageKey key() const override;

protected:
    std::optional<CDSAMessage> handleMessageImpl(CDSAMessage request, TaskContext& context) override;
};

// (Commands, "getResources"): the voices and sounds of one collection with their thumbnails and icons.
class GetResourcesMessageHandler final : public CDSAMessageHandler {
public:
    agents::bus::MessageKey key() const override;

protected:
    std::optional<CDSAMessage> handleMessageImpl(CDSAMessage request, TaskContext& context) override;
};

}  // namespace kestrane::cdsa::domain::messages::handlers

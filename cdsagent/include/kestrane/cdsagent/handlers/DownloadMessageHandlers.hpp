#pragma once

#include "kestrane/cdsagent/bus/CDSAMessageHandler.hpp"

#include <atomic>
#include <cstdint>

namespace kestrane::cdsa::domain::messages::handlers {

// (Commands, "DownloadResources"): fetches every asset of the resources but previews (icons only with
// "withIcons"), announces them, marks the resources Ready and then answers {"id": download number}.
class DownloadResourcesMessageHandler final : public CDSAMessageHandler {
public:
    agents::bus::MessageKey key() const override;

protected:
    std::optional<CDSAMessage> handleMessageImpl(CDSAMessage request, TaskContext& context) override;

private:
    static std::atomic<std::int64_t> downloadCounter_;
};

// (Commands, "DownloadAssets"): answers {"id": download number} at once, then announces each requested
// asset the cache knows, downloading its payload when missing; -94 lists those it does not know.
class DownloadAssetsMessageHandler final : public CDSAMessageHandler {
public:
    agents::bus::MessageKey key() const override;

protected:
    std::optional<CDSAMessage> handleMessageImpl(CDSAMessage request, TaskContext& context) override;

private:
    static std::atomic<std::int64_t> downloadCounter_;
};

}  // namespace kestrane::cdsa::domain::messages::handlers

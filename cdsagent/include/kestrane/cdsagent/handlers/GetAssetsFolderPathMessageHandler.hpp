#pragma once

#include "kestrane/cdsagent/bus/CDSAMessageHandler.hpp"

namespace kestrane::cdsa::domain::messages::handlers {

// (Commands, "GetAssetsFolderPath"): answers {"assetsFolderPath": the download folder, forward slashes}.
class GetAssetsFolderPathMessageHandler final : public CDSAMessageHandler {
public:
    agents::bus::MessageKey key() const override;

protected:
    std::optional<CDSAMessage> handleMessageImpl(CDSAMessage request, TaskContext& context) override;
};

}  // namespace kestrane::cdsa::domain::messages::handlers

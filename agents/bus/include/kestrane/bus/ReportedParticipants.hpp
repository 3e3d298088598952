#pragma once

#include "kestrane/bus/MessageSource.hpp"
#include "kestrane/json/Json.hpp"

#include <vector>

namespace kestrane::agents::bus {

// The entries of a broker's GetInitializedAgents answer ("object": one group per source type, each with
// its "sources"), in the order given; malformed groups and entries are skipped.
std::vector<MessageSource> reportedParticipants(const nlohmann::json& payload);

}  // namespace kestrane::agents::bus

#pragma once

#include "kestrane/bus/SemanticVersion.hpp"
#include "kestrane/bus/SourceType.hpp"
#include "kestrane/bus/Uuid.hpp"

#include <cstdint>

namespace kestrane::agents::bus {

// Identity of a bus participant; sourceId stays 0 until the broker assigns one.
struct MessageSource {
    std::uint32_t sourceId = 0;
    Uuid sourceUuid;
    SourceType sourceType = SourceType::Unknown;
    SemanticVersion sourceVersion;
};

}  // namespace kestrane::agents::bus

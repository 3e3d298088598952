#include "kestrane/cdsagent/bus/CurrentSdkVersion.hpp"

#include <spdlog/spdlog.h>

#include <mutex>

namespace kestrane::cdsa {

namespace {
constexpr agents::bus::SemanticVersion kDefaultSdkVersion{3, 5, 0, agents::bus::PreReleaseKind::None, 0};

struct SdkVersionSlot {
    std::mutex mutex;
    agents::bus::SemanticVersion version = kDefaultSdkVersion;
};
SdkVersionSlot& slot() {
    static SdkVersionSlot instance;
    return instance;
}
}  // namespace

agents::bus::SemanticVersion getCurrentSdkVersion() {
    agents::bus::SemanticVersion version;
    {
        const std::lock_guard lock(slot().mutex);
        version = slot().version;
    }
    if (version == kDefaultSdkVersion)
        spdlog::warn("Current SDK version is not set, using default {}", version.toString());
    return version;
}

void setCurrentSdkVersion(const agents::bus::SemanticVersion& version) {
    spdlog::debug("Setting current SDK version to {}", version.toString());
    const std::lock_guard lock(slot().mutex);
    slot().version = version;
}

}  // namespace kestrane::cdsa

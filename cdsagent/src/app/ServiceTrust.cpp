#include "kestrane/cdsagent/app/ServiceTrust.hpp"

#include "kestrane/cdsagent/app/AgentConfig.hpp"
#include "kestrane/https/TrustSettings.hpp"

#include <cstdlib>

namespace kestrane::cdsa {

namespace {

std::string setting(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

https::TlsTrust serviceTrustFromSettings() {
    return https::trustFromSettings(settings::kServicePin, setting(settings::kServicePin), settings::kServiceCaFile,
                                    setting(settings::kServiceCaFile));
}

}  // namespace kestrane::cdsa

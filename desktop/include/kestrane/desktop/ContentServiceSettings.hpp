#pragma once

#include "kestrane/services/rest/RestClient.hpp"

#include <string>
#include <vector>

namespace kestrane::desktop {

// The content service of the custom collections, from the settings the content agent reads too:
// KESTRANE_CDS_HOST ("https://host[:port]"), and the trust of its host from KESTRANE_CDS_PIN and
// KESTRANE_CDS_CA_FILE, which the REST client keeps to for every request to that host.
struct ContentServiceSettings {
    std::string url;
    std::vector<PinnedHost> pinnedHosts;
};

// Without KESTRANE_CDS_HOST: no address and no pinned host. Throws std::runtime_error naming the setting when
// the address is no https:// address with a host, the pin is missing or malformed, or the CA file is no
// readable regular file of at most https::kMaxCaFileSize bytes: pinning is never off.
ContentServiceSettings configuredContentService();

// The content agent's own settings that are empty in the environment it inherits: KESTRANE_CDS_HOST,
// KESTRANE_CDS_API_KEY and KESTRANE_CDS_PARTNER_USER_ID, in this order.
std::vector<std::string> unsetContentAgentSettings();

}  // namespace kestrane::desktop

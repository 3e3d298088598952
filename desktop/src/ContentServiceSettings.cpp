/*
 * Reads the content service's address and trust settings from the environment, and lists which of
 * the content agent's variables are still unset. A missing address is accepted; a malformed one
 * throws.
 */
#include "kestrane/desktop/ContentServiceSettings.hpp"

#include "kestrane/https/TrustSettings.hpp"

#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace kestrane::desktop {

namespace {

constexpr const char* kHostSetting = "KESTRANE_CDS_HOST";
constexpr const char* kPinSetting = "KESTRANE_CDS_PIN";
constexpr const char* kCaFileSetting = "KESTRANE_CDS_CA_FILE";
constexpr const char* kContentAgentSettings[] = {kHostSetting, "KESTRANE_CDS_API_KEY", "KESTRANE_CDS_PARTNER_USER_ID"};

std::string setting(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

ContentServiceSettings configuredContentService() {
    ContentServiceSettings settings;
    settings.url = setting(kHostSetting);
    // Without a host the pin and the CA file are not even read, and no host is pinned.
    if (settings.url.empty())
        return settings;
    std::string host = RestClient::hostAndPortOf(settings.url);
    if (!settings.url.starts_with("https://") || host.empty())
        throw std::runtime_error(std::string(kHostSetting) + " must be the content service's https://host[:port], not '" +
                                 settings.url + "'");
    settings.pinnedHosts.push_back(
        {std::move(host),
         https::trustFromSettings(kPinSetting, setting(kPinSetting), kCaFileSetting, setting(kCaFileSetting))});
    return settings;
}

// A variable set to the empty string counts as unset; the names come in the order of the table
// above.
std::vector<std::string> unsetContentAgentSettings() {
    std::vector<std::string> unset;
    for (const char* name : kContentAgentSettings) {
        if (setting(name).empty())
            unset.emplace_back(name);
    }
    return unset;
}

}  // namespace kestrane::desktop

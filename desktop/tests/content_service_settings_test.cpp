#include "kestrane/desktop/ContentServiceSettings.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

namespace kestrane::desktop {
namespace content_service_settings_test {

constexpr const char* kPin = "sha256//n4bQgYhMfWWaL+qgxVrQFaO/TxsrC4Is0V1sFbDwCgg=";

void set(const char* name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

struct Environment {
    std::optional<std::string> host, pin, caFile;
};

ContentServiceSettings settingsFrom(const Environment& environment) {
    set("KESTRANE_CDS_HOST", environment.host);
    set("KESTRANE_CDS_PIN", environment.pin);
    set("KESTRANE_CDS_CA_FILE", environment.caFile);
    return configuredContentService();
}

TEST(ContentServiceSettings, TheCollectionsUseTheContentAgentsServiceAndTrustItsHostWithItsPinAndCa) {
    ScratchFolder folder;
    const std::string ca = folder.file("ca.pem");
    std::ofstream(ca) << "-----BEGIN CERTIFICATE-----\nstand-in\n-----END CERTIFICATE-----\n";

    EXPECT_EQ(settingsFrom({}).url, "");
    EXPECT_TRUE(settingsFrom({std::nullopt, kPin, ca}).pinnedHosts.empty()) << "no service, nothing pinned";

    const auto pinned = settingsFrom({"https://127.0.0.1:8443", kPin, std::nullopt});
    EXPECT_EQ(pinned.url, "https://127.0.0.1:8443");
    ASSERT_EQ(pinned.pinnedHosts.size(), 1U);
    EXPECT_EQ(pinned.pinnedHosts[0].hostName, "127.0.0.1:8443");
    EXPECT_EQ(pinned.pinnedHosts[0].trust.pinnedPublicKey, kPin);
    EXPECT_EQ(pinned.pinnedHosts[0].trust.caPem, "") << "the platform's store";

    const auto withCa = settingsFrom({"https://content.example:443", kPin, ca});
    ASSERT_EQ(withCa.pinnedHosts.size(), 1U);
    EXPECT_EQ(withCa.pinnedHosts[0].hostName, "content.example:443");
    EXPECT_EQ(withCa.pinnedHosts[0].trust.caPem, "-----BEGIN CERTIFICATE-----\nstand-in\n-----END CERTIFICATE-----\n");
}

TEST(ContentServiceSettings, RefusesAServiceWithoutPinOrReachableByPlainHttp) {
    ScratchFolder folder;
    struct Case {
        Environment environment;
        std::string refusal;
    };
    const std::vector<Case> cases{
        {{"https://127.0.0.1:8443", std::nullopt, std::nullopt}, "KESTRANE_CDS_PIN must hold"},
        {{"https://127.0.0.1:8443", "sha256//", std::nullopt}, "KESTRANE_CDS_PIN must hold"},
        {{"https://127.0.0.1:8443", kPin, folder.file("missing.pem")}, "KESTRANE_CDS_CA_FILE names no regular file"},
        {{"http://127.0.0.1:8080", kPin, std::nullopt}, "KESTRANE_CDS_HOST must be the content service's https://"},
        {{"127.0.0.1:8443", kPin, std::nullopt}, "KESTRANE_CDS_HOST must be the content service's https://"},
    };
    for (const Case& item : cases) {
        try {
            settingsFrom(item.environment);
            ADD_FAILURE() << "accepted " << item.environment.host.value_or("");
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(item.refusal), std::string::npos) << error.what();
        }
    }
}

}  // namespace content_service_settings_test
}  // namespace kestrane::desktop

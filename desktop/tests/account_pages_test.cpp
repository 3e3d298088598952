#include "kestrane/desktop/AccountSetup.hpp"
#include "kestrane/services/settings/Settings.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace kestrane {
namespace account_pages_test {

TEST(AccountPages, AnOriginIsTheSchemeHostAndAPortOtherThanTheSchemesOwn) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"https://account.example.org/", "https://account.example.org"},
        {"https://Account.Example.org:443/v1/api?x=1#f", "https://account.example.org"},
        {"https://127.0.0.1:4443", "https://127.0.0.1:4443"},
        {"http://localhost:80/", "http://localhost"},
        {"HTTP://localhost:8080/sign-in", "http://localhost:8080"},
        {"https://[::1]:9000/", "https://[::1]:9000"},
        {"file:///etc/passwd", ""},
        {"javascript:alert(1)", ""},
        {"https://", ""},
        {"account.example.org", ""},
        {"", ""},
    };
    for (const auto& [address, origin] : cases)
        EXPECT_EQ(originOf(address), origin) << address;
}

// The account service is named by settings.ini here; the environment's development setting stays unset.
class ConfiguredAccountService : public ::testing::Test {
protected:
    void SetUp() override { ::unsetenv("KESTRANE_ACCOUNT_BASE_URL"); }

    std::filesystem::path settingsWith(const std::string& lines) {
        const auto file = folder_.path() / "settings.ini";
        std::ofstream(file) << "[Account]\n" << lines;
        return file;
    }

    ScratchFolder folder_;
};

TEST_F(ConfiguredAccountService, ItsOriginAndTheListedOnesMayReportSignInsAndItsRootPageIsTheSignInPage) {
    // Quoted, or with commas and no quotes (which the INI format reads as a list).
    for (const char* listed : {"\"https://shop.example.org, https://pay.example.org:8443 "
                               "https://bad.example.org/page,file:///x\"",
                               "https://shop.example.org, https://pay.example.org:8443,https://bad.example.org/page"}) {
        const Settings settings(
            settingsWith("baseUrl=https://127.0.0.1:4443/\npageOrigins=" + std::string(listed) + "\n"), [](bool) {});
        EXPECT_EQ(accountPageOriginsFor(settings),
                  (std::vector<std::string>{"https://127.0.0.1:4443", "https://shop.example.org",
                                            "https://pay.example.org:8443"}))
            << listed;
    }
    const Settings settings(settingsWith("baseUrl=https://127.0.0.1:4443/\n"), [](bool) {});
    EXPECT_EQ(signInPageFor(settings, 0), "https://127.0.0.1:4443/#/?action=solvane");
    EXPECT_EQ(signInPageFor(settings, 41234), "https://127.0.0.1:4443/?ports=41234#/?action=solvane");
}

TEST_F(ConfiguredAccountService, WithoutOneNoPageMayReportAndTheBuiltInSiteSignsIn) {
    const Settings settings(settingsWith(""), [](bool) {});
    EXPECT_TRUE(accountPageOriginsFor(settings).empty());
    EXPECT_EQ(signInPageFor(settings, 0), "https://account.kestrane.net/#/?action=solvane");
}

}  // namespace account_pages_test
}  // namespace kestrane

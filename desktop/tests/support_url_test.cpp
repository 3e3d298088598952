/*
 * Checks the support page's address: a part fixed for the machine, then the user id and devices
 * held by the AppSession singleton, then the redirect text. The singleton keeps its values between
 * cases and tests, so each case sets both before it builds the address.
 */
#include "kestrane/desktop/utils/SupportUrl.hpp"
#include "kestrane/desktop/utils/SystemUtils.hpp"
#include "kestrane/services/appsession/AppSession.hpp"

#include <gtest/gtest.h>

namespace kestrane::Utils {
namespace support_url_test {

using nlohmann::json;

// Everything before the user's part is the same for every call on this machine.
std::string machinePart() {
    return "https://www.kestrane.net/support/?v3user=V3user&os=Linux_" + osVersion() +
           "&deviceId=" + std::string(readMachineGuid()) + "&arch=x86_64&appVersion=0.4.96";
}

TEST(SupportUrl, CarriesTheSessionsUserAndDevicesAfterTheMachinesFacts) {
    struct Case {
        std::string userId;
        json devices;
        std::string redirect;
        std::string expectedTail;
    };
    // The devices' JSON text is encoded as Base64: a null value dumps as null and gives bnVsbA==.
    // The redirect is appended as it is, space and ampersand included.
    for (const auto& [userId, devices, redirect, tail] : std::vector<Case>{
             {"", json(), "ui", "&userId=&devices=bnVsbA==&redirect=ui"},
             {"u-1", json{{"in", "ü"}}, "ui", "&userId=u-1&devices=eyJpbiI6IsO8In0=&redirect=ui"},
             {"u-1", json(), "a b&c", "&userId=u-1&devices=bnVsbA==&redirect=a b&c"},
         }) {
        AppSession::instance().setUserId(userId);
        AppSession::instance().setDevicesInfo(devices);
        EXPECT_EQ(buildSupportUrl(redirect), machinePart() + tail) << devices.dump();
    }
}

TEST(SupportUrl, DevicesThatAreNoUtf8AreRefused) {
    AppSession::instance().setDevicesInfo(json{{"in", std::string("\xff\xfe")}});
    EXPECT_THROW((void)buildSupportUrl("ui"), json::type_error);
    // The session outlives this test, so the devices that cannot be serialised are taken out
    // again.
    AppSession::instance().setDevicesInfo(json());
}

}  // namespace support_url_test
}  // namespace kestrane::Utils

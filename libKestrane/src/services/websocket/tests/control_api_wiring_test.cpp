#include "ServerRig.hpp"
#include "kestrane/services/websocket/ControlApiWiring.hpp"

#include <gtest/gtest.h>

namespace kestrane::wstest {
namespace control_api_wiring_test {

TEST(ControlApiWiring, TheFrontEndsSettingRegistersAndEnablesTheControlApi) {
    qtApplication();
    RecordingBus bus;
    auto allowed = oneAllowedController();
    ws::WebSocketServer server(&bus, nullptr, {{freePort()}, {}});
    int registrations = 0;
    ws::connectControlApiSetting(bus, server, allowed, {},
                                 [&](ws::control_api::ControlApiService&) { ++registrations; });
    emit bus.setControlAPIServiceEnabled(false);
    EXPECT_THROW(server.getControlApiService(), std::out_of_range) << "off before it was ever on: nothing made";
    emit bus.setControlAPIServiceEnabled(true);
    ASSERT_NE(server.getControlApiService(), nullptr);
    EXPECT_TRUE(server.getControlApiService()->isEnabled());
    server.disableControlApiService();
    emit bus.setControlAPIServiceEnabled(false);
    EXPECT_FALSE(server.getControlApiService()->isEnabled());
    emit bus.setControlAPIServiceEnabled(true);
    EXPECT_TRUE(server.getControlApiService()->isEnabled());
    EXPECT_EQ(registrations, 1);
}

}  // namespace control_api_wiring_test
}  // namespace kestrane::wstest

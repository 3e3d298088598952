#include "BusTestSupport.hpp"
#include "OfflineAccounts.hpp"
#include "QtTestLoop.hpp"
#include "kestrane/services/kit/KitService.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>
#include <thread>

namespace kestrane::kit_service_test {

using namespace std::chrono_literals;

// The broker's list of the agents that are up answers whoever asked (the desktop polls, and so does the
// content agent), so two answers that both list every agent can be waiting before the first is handled.
// The application hears once that the agents are up.
TEST(KitService, SaysOnceThatTheAgentsAreUpWhenTwoAnswersComeTogether) {
    kittest::qtApplication();
    const auto addresses = bustest::BusAddresses::onFreePorts();
    ScratchFolder accounts;
    auto busService = std::make_shared<BusService>(BusAddresses{addresses.publish, addresses.subscribe}, 0,
                                                   kittest::offlineAccounts(accounts.path()));
    KitSettings settings;
    settings.bus = {addresses.publish, addresses.subscribe};
    settings.exitPause = 0ms;
    KitService kit(busService, settings);
    int completions = 0;
    QObject::connect(&kit, &KitService::initComplete, [&] { ++completions; });
    // From the bus thread, as the answers come: each reaches the kit through its event queue.
    std::thread bus([&] {
        for (int answer = 0; answer < 2; ++answer)
            emit busService->onProcessStarted({"AudioAgent", "CDSAgent", "UI"});
    });
    bus.join();
    kittest::processEventsUntil([] { return false; }, 300ms);
    EXPECT_EQ(completions, 1);
}

}  // namespace kestrane::kit_service_test

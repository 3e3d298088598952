#include "QtTestLoop.hpp"
#include "RestRig.hpp"
#include "kestrane/services/rest/CompletionGate.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kestrane::rest {
namespace {

// Completions come to the target's thread one at a time, and none comes once the gate is closed and the target
// gone, though requests are still in flight on the worker.
TEST(CompletionGate, BringsCompletionsHomeAndDropsThemAfterClosing) {
    resttest::ServiceRig rig;
    constexpr int kRequests = 40;
    for (int index = 0; index < kRequests; ++index) {
        tools::ScriptedResponse answer;
        answer.body = "{}";
        answer.delay = std::chrono::milliseconds(index % 5);
        rig.service.script("GET", "/gate", answer);
    }
    kittest::qtApplication();
    auto* target = new QObject;
    CompletionGate gate(target, "CompletionGate test");
    int completed = 0;
    bool elsewhere = false;
    const std::thread::id home = std::this_thread::get_id();
    for (int index = 0; index < kRequests; ++index) {
        const RestCallback completion = gate.wrap([&](const RestResponse&) {
            ++completed;
            elsewhere = elsewhere || std::this_thread::get_id() != home;
        });
        rig.client.get(RestRequest(rig.url("/gate")), completion, completion, true);
    }
    ASSERT_TRUE(kittest::processEventsUntil([&] { return completed >= 5; }));
    gate.close();
    delete target;
    const int atClose = completed;

    // The worker runs its jobs in order: once this one is done, every request above has completed.
    std::atomic<bool> drained{false};
    rig.client.get(RestRequest(rig.url("/drained")), [&](const RestResponse&) { drained = true; },
                   [&](const RestResponse&) { drained = true; }, true);
    ASSERT_TRUE(kittest::processEventsUntil([&] { return drained.load(); }));
    kittest::processEventsUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(completed, atClose);
    EXPECT_FALSE(elsewhere);
    EXPECT_EQ(rig.service.requests().size(), static_cast<std::size_t>(kRequests) + 1);
}

}  // namespace
}  // namespace kestrane::rest

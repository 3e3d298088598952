#include "BusTestSupport.hpp"
#include "ServerRig.hpp"
#include "kestrane/json/BoundedJson.hpp"
#include "kestrane/services/websocket/LogRedaction.hpp"

#include <gmock/gmock.h>

namespace kestrane::wstest {
namespace hostile_controllers_test {

// A registration whose payload holds `levels` nested arrays.
std::string nestedRegistration(std::size_t levels) {
    return R"({"id":"deep","action":"registerClient","payload":{"clientKey":")" + std::string(kControllerKey) +
           R"(","list":)" + std::string(levels, '[') + std::string(levels, ']') + "}}";
}

TEST(HostileControllers, DeeplyNestedMessagesCloseTheirSenderAndTheServerGoesOn) {
    struct Case {
        std::size_t levels;
        int closeCode;
    };
    // 100,000 levels are also beyond the message size a client may send.
    for (const Case c : {Case{16'000, 1008}, Case{100'000, 1009}}) {
        ServerRig rig;
        bustest::LogCapture log;
        const auto lines = rig.run(json::array({
            {{"open", "deep"}, {"path", "/v1"}},
            {{"recv", "deep"}},
            {{"send", "deep"}, {"text", nestedRegistration(c.levels)}},
            {{"recv", "deep"}},
            {{"open", "deck"}, {"path", "/v1"}},
            {{"recv", "deck"}},
            {{"send", "deck"}, {"json", registration("r1")}},
            {{"recv", "deck"}},
            {{"send", "deck"}, {"text", nestedRegistration(kestrane::json::kMaxNestingDepth + 1)}},
            {{"recv", "deck"}},
        }));
        const auto deep = receivedBy(lines, "deep");
        ASSERT_EQ(deep.size(), 2u) << c.levels;
        EXPECT_EQ(deep[1].value("closed", 0), c.closeCode) << c.levels << ": " << deep[1].dump();
        const auto deck = receivedBy(lines, "deck");
        ASSERT_EQ(deck.size(), 3u) << c.levels;
        EXPECT_EQ(deck[1]["payload"]["status"]["code"], 200) << "the server still serves controllers";
        EXPECT_EQ(deck[2].value("closed", 0), 1008) << "a registered controller is no exception";
        EXPECT_EQ(deck[2].value("reason", ""), "message nests deeper than 64 levels");
        EXPECT_EQ(log.count("nests deeper than 64 levels"), c.closeCode == 1008 ? 2u : 1u) << c.levels;
        EXPECT_EQ(log.count(kControllerKey), 0u);
    }
}

TEST(HostileControllers, TheLogRedactionCutsAValueNestedPastTheBound) {
    json value = json::array();
    for (int level = 0; level < 100'000; ++level) {
        json outer = json::array();
        outer.push_back(std::move(value));
        value = std::move(outer);
    }
    json message{{"id", "1"}};
    message["payload"] = std::move(value);
    const auto text = ws::redactedForLog(message);
    // The message itself is the first of the levels.
    EXPECT_THAT(text, ::testing::HasSubstr(R"("payload":)" + std::string(kestrane::json::kMaxNestingDepth - 1, '[') +
                                           R"("<nested too deep>")"));
}

}  // namespace hostile_controllers_test
}  // namespace kestrane::wstest

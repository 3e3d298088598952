// A controller drives the real agents through the control API: the broker, both agents and the stand-in
// content service as programs of this build, the desktop's bus service, and a private sound server whose
// microphone hears a steady tone.
#include "ContentByIdRig.hpp"
#include "OfflineAccounts.hpp"
#include "ServerRig.hpp"
#include "kestrane/services/kit/BusService.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace kestrane::wstest {
namespace {

using audioagent::fileText;
using namespace std::chrono_literals;

json registeredSession(const json& steps) {
    json script = json::array({{{"open", "deck"}, {"path", "/v1"}},
                               {{"recv", "deck"}},
                               {{"send", "deck"}, {"json", registration("r")}},
                               {{"recv", "deck"}}});
    for (const auto& step : steps)
        script.push_back(step);
    return script;
}

TEST(ControlApiWithTheAgents, AControllerChangesTheVoiceAndPlaysSoundsOnTheVirtualMicrophone) {
    qtApplication();
    audioagent::ContentByIdRig agents;
    const std::string higher = agents.catalogueId("voice", "higher");
    const std::string beep = agents.catalogueId("sound", "Beep");
    ASSERT_FALSE(higher.empty() || beep.empty()) << fileText(agents.standInLog());
    ASSERT_TRUE(agents.server.toneHeardWithin(60s)) << fileText(agents.scratch.path() / "audioagent.log");
    ASSERT_TRUE(agents.contentAgentAnswers());

    BusService bus({agents.addresses.publish, agents.addresses.subscribe}, 0,
                   kittest::offlineAccounts(agents.scratch.path() / "accounts"));
    QSignalSpy catalogues(&bus, &IBusService::notifyGetAllResourcesResponse);
    bus.start();
    ASSERT_TRUE(processEventsUntil([&] { return bus.isInitialized(); }, 60s));
    auto allowed = oneAllowedController();
    ws::WebSocketServer server(&bus, nullptr, {{freePort()}, {}});
    server.listen();
    server.registerControlApiService(&bus, allowed);
    // The content agent's catalogue reaches the control API as every reply to GetAllResources does.
    ASSERT_TRUE(agents.answered("GetAllResources", json::object()));
    ASSERT_TRUE(processEventsUntil([&] { return catalogues.count() > 0; }, 30s));

    const auto voice = receivedBy(drive(server.port(), registeredSession(json::array({
                                                           {{"send", "deck"}, {"json", request("v", "loadVoice", {{"voiceId", higher}})}},
                                                           {{"recv", "deck"}},
                                                           {{"recv", "deck"}},
                                                       }))),
                                  "deck");
    ASSERT_EQ(voice.size(), 4u);
    EXPECT_EQ(voice[2].dump(), R"({"actionID":"v","actionId":"v","actionType":"loadVoice"})");
    EXPECT_EQ(voice[3]["actionType"], "voiceChangedEvent") << voice[3].dump();
    EXPECT_EQ(voice[3]["actionObject"]["voiceID"], higher);
    EXPECT_TRUE(agents.server.toneHeardWithin(20s, audioagent::testrig::kTestToneHz * audioagent::kHigherRatio))
        << "the voice the controller chose does not sound";

    EXPECT_TRUE(agents.beepHeardWhile([&] {
        const auto played = receivedBy(drive(server.port(), registeredSession(json::array({
                                                                {{"send", "deck"},
                                                                 {"json", request("p", "playMeme",
                                                                                  {{"FileName", beep}, {"IsKeyDown", true}})}},
                                                                {{"recv", "deck"}},
                                                            }))),
                                       "deck");
        return played.size() == 3 && played[2]["actionType"] == "playMeme";
    })) << "the sound the controller played is not heard";
}

}  // namespace
}  // namespace kestrane::wstest

#include "BusTestSupport.hpp"
#include "ServerRig.hpp"

#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <fstream>

namespace kestrane::wstest {
namespace control_api_dispatch_test {

using ::testing::ElementsAre;

// Steps that open a controller and register it, its greeting and admission read.
json registered(const std::string& name) {
    return json::array({{{"open", name}, {"path", "/v1"}, {"maxQueue", 1}},
                        {{"recv", name}},
                        {{"send", name}, {"json", registration("r-" + name)}},
                        {{"recv", name}}});
}

json concat(std::initializer_list<json> parts) {
    json all = json::array();
    for (const auto& part : parts)
        for (const auto& step : part)
            all.push_back(step);
    return all;
}

// The received messages after the greeting and the admission.
std::vector<json> repliesTo(const std::vector<json>& lines, const std::string& name) {
    auto received = receivedBy(lines, name);
    received.erase(received.begin(), received.begin() + std::min<std::size_t>(2, received.size()));
    return received;
}

TEST(ControlApiDispatch, UnknownAndReservedActionsGetTheirFallbackReplies) {
    ServerRig rig;
    bustest::LogCapture log;
    const auto lines = rig.run(concat({registered("deck"), json::array({
        {{"send", "deck"}, {"json", registration("7")}},
        {{"recv", "deck"}},
        {{"send", "deck"}, {"json", request("8", "GetVoices")}},
        {{"recv", "deck"}},
        {{"send", "deck"}, {"json", {{"id", "2"}, {"action", "setBeepSound"}}}},
        {{"recv", "deck"}},
        // No reply to an envelope without a text id or action: the next message answers the request after.
        {{"send", "deck"}, {"json", {{"id", 1}, {"action", "getVoices"}}}},
        {{"send", "deck"}, {"json", {{"id", "1"}}}},
        {{"send", "deck"}, {"json", "getVoices"}},
        {{"send", "deck"}, {"json", request("9", "toggleMuteMemeForMe")}},
        {{"recv", "deck"}},
    })}));
    const auto replies = repliesTo(lines, "deck");
    ASSERT_EQ(replies.size(), 4u);
    EXPECT_EQ(replies[0].dump(),
              R"({"actionID":"7","actionId":"7","actionObject":{"commandName":"registerClient","commandNotFound":"true"},)"
              R"("actionType":"commandNotFound","appVersion":"0.4.96"})");
    EXPECT_EQ(replies[1]["actionObject"], json({{"commandName", "GetVoices"}, {"commandNotFound", "true"}}));
    EXPECT_EQ(replies[2].dump(),
              R"({"actionID":"2","actionId":"2","actionObject":{"commandName":"setBeepSound","commandNotImplemented":"true"},)"
              R"("actionType":"commandNotImplemented","appVersion":"0.4.96"})");
    EXPECT_EQ(replies[3]["actionId"], "9");
    EXPECT_EQ(log.count("ControlApiDataRequester::requestData() - Parsing has failed"), 3u);
}

// Every field of every action with a value of the wrong type, or missing: no reply, no bus command.
TEST(ControlApiDispatch, WrongTypesInAnyFieldAreRefusedWithoutAReplyOrACommand) {
    const json cases[] = {
        {{"id", "x"}, {"action", "getVoices"}},
        request("x", "loadVoice", {{"voiceId", 5}}),
        request("x", "loadVoice", {{"voiceID", "nofx"}}),
        request("x", "selectVoice", "nofx"),
        request("x", "setCurrentVoiceParameter", {{"parameterName", 1}, {"parameterValue", {{"value", 1}}}}),
        request("x", "setCurrentVoiceParameter", {{"parameterName", "pitch"}, {"parameterValue", {{"value", "high"}}}}),
        request("x", "setCurrentVoiceParameter", {{"parameterName", "pitch"}, {"parameterValue", 3}}),
        request("x", "playMeme", {{"FileName", "s1"}, {"IsKeyDown", "yes"}}),
        request("x", "playMeme", {{"FileName", 3}, {"IsKeyDown", true}}),
        request("x", "playMeme", {{"FileName", "s1"}}),
        request("x", "toggleMuteMic", "on"),
        request("x", "toggleMuteMic", {{"toggleMute", "on"}}),
        request("x", "getBitmap", {{"voiceID", 5}}),
        request("x", "getBitmap", {{"memeId", json::array()}}),
        {{"id", "x"}, {"action", "stopAllMemeSounds"}},
        {{"id", "x"}, {"action", "toggleVoiceChanger"}},
        {{"id", "x"}, {"action", "getUser"}},
    };
    ServerRig rig;
    json steps = json::array();
    for (const auto& c : cases)
        steps.push_back({{"send", "deck"}, {"json", c}});
    steps.push_back({{"send", "deck"}, {"json", request("last", "getUser")}});
    steps.push_back({{"recv", "deck"}});
    const auto lines = rig.run(concat({registered("deck"), steps}));
    const auto replies = repliesTo(lines, "deck");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["actionId"], "last");
    EXPECT_TRUE(rig.bus.sent.empty()) << rig.bus.sent.front().dump();
}

TEST(ControlApiDispatch, AnOversizedMessageClosesOnlyItsSender) {
    ServerRig rig;
    const auto lines = rig.run(concat({registered("big"), registered("other"), json::array({
        {{"sendBytes", "big"}, {"size", ws::kMaxIncomingMessageBytes + 1}},
        {{"recv", "big"}},
        {{"send", "other"}, {"json", request("o", "getUser")}},
        {{"recv", "other"}},
    })}));
    const auto big = repliesTo(lines, "big");
    ASSERT_EQ(big.size(), 1u);
    EXPECT_EQ(big.front().value("closed", 0), 1009) << "message too big";
    EXPECT_EQ(repliesTo(lines, "other").front()["actionId"], "o");
}

TEST(ControlApiDispatch, AFloodIsAnsweredInFullWhileItsRepliesAreRead) {
    ServerRig rig;
    constexpr int kRequests = 3000;
    const auto lines = rig.run(concat({registered("flood"), registered("other"), json::array({
        {{"flood", "flood"}, {"text", request("f", "getMuteMicStatus").dump()}, {"count", kRequests}},
        {{"send", "other"}, {"json", request("o", "getUser")}},
        {{"recv", "other"}},
        {{"drain", "flood"}, {"count", kRequests}},
    })}));
    EXPECT_EQ(repliesTo(lines, "other").front()["actionId"], "o");
    EXPECT_EQ(repliesTo(lines, "flood").front().value("drained", 0), kRequests);
    EXPECT_EQ(rig.bus.sent.size(), static_cast<std::size_t>(kRequests));
}

// A catalogue whose voice list makes each reply about `replyBytes` long.
json catalogueOfSize(std::size_t replyBytes) {
    json voices = json::array();
    for (std::size_t i = 0, size = 0; size < replyBytes; ++i) {
        voices.push_back({{"id", "voice-" + std::to_string(i)}, {"name", std::string(200, 'v')}});
        size += voices.back().dump().size();
    }
    return {{"type", "GetAllResources"}, {"object", {{"collections", json::array({{{"voices", voices}}})}}}};
}

TEST(ControlApiDispatch, AControllerThatNeverReadsItsRepliesIsClosedAtTheBacklogLimit) {
    ServerRig rig;
    emit rig.bus.notifyGetAllResourcesResponse(catalogueOfSize(64 * 1024));
    // About 50 MiB of replies (each carries the list twice), far beyond what the sockets' buffers hold.
    constexpr int kRequests = 400;
    bustest::LogCapture log;
    const auto lines = rig.run(concat({registered("hoarder"), registered("other"), json::array({
        {{"flood", "hoarder"}, {"text", request("h", "getVoices").dump()}, {"count", kRequests}},
        {{"mark", "served"}},
        {{"send", "other"}, {"json", request("o", "getUser")}},
        {{"recv", "other"}},
        {{"drain", "hoarder"}, {"count", kRequests}},
    })}), {{"served", [&] {
        // The hoarder reads nothing until the server has dealt with all it sent (or given up on it).
        ASSERT_TRUE(processEventsUntil([&] {
            return log.count("replies unread") > 0 || log.count("action[getVoices]") == std::size_t{kRequests};
        }));
    }}});
    EXPECT_EQ(repliesTo(lines, "other").front()["actionId"], "o");
    const std::string reason =
        "closed: more than " + std::to_string(ws::kMaxReplyBacklogBytes) + " bytes of replies unread";
    EXPECT_GT(log.count(reason), 0u);
    const auto hoarder = repliesTo(lines, "hoarder").front();
    EXPECT_LT(hoarder.value("drained", kRequests), kRequests) << hoarder.dump();
    // The close frame waits behind the replies the hoarder has not read. Whatever of its flood is still unread on
    // our side when the socket closes makes the kernel reset the connection, and the reset drops what it had not
    // yet sent, the close frame with it (about one run in fifty): the hoarder then sees the connection end
    // without one, 1006.
    EXPECT_THAT(hoarder.value("closed", 0), ::testing::AnyOf(1008, 1006)) << hoarder.dump();
}

TEST(ControlApiDispatch, AControllerGoneBeforeItsIconArrivesCostsTheOthersNothing) {
    QTemporaryDir cache;
    ASSERT_TRUE(cache.isValid());
    ws::control_api::RequesterEnvironment environment;
    environment.cacheDirectory = cache.path().toStdString();
    ServerRig rig{oneAllowedController(), environment};
    bustest::LogCapture log;
    emit rig.bus.notifyGetAllResourcesResponse(
        {{"object",
          {{"collections", json::array({{{"id", "c1"},
                                         {"sounds", json::array({{{"id", "s1"},
                                                                  {"assets", json::array({{{"type", "icon"},
                                                                                           {"url", "https://cdn/i"},
                                                                                           {"id", "a1"},
                                                                                           {"hash", "h1"},
                                                                                           {"name", "a1.png"}}})}}})}}})}}}});
    const json iconRequest = request("b", "getBitmap", {{"memeId", "s1"}});
    const auto lines = rig.run(
        concat({registered("gone"), registered("waiting"), json::array({
                    {{"send", "gone"}, {"json", iconRequest}},
                    {{"send", "waiting"}, {"json", iconRequest}},
                    {{"send", "waiting"}, {"json", request("u", "getUser")}},
                    {{"recv", "waiting"}},
                    {{"close", "gone"}},
                    {{"mark", "arrived"}},
                    {{"recv", "waiting"}},
                })}),
        {{"arrived", [&] {
              ASSERT_TRUE(processEventsUntil([&] { return log.count("remaining 1 clients") == 1; }));
              std::ofstream(cache.filePath("a1.png").toStdString(), std::ios::binary) << "icon bytes";
              emit rig.bus.notifyAssetAvailable({{"object", {{"id", "a1"}, {"name", "a1.png"}}}});
          }}});
    const auto downloads = std::ranges::count_if(rig.bus.sent, [](const json& m) { return m["type"] == "DownloadAssets"; });
    EXPECT_EQ(downloads, 1) << "one download for both requests";
    const auto waiting = repliesTo(lines, "waiting");
    ASSERT_EQ(waiting.size(), 2u);
    EXPECT_EQ(waiting[1]["actionObject"]["result"]["image"], "aWNvbiBieXRlcw==");
    EXPECT_EQ(rig.controlApi().dataRequester().pendingAssetCount(), 0u);
}

}  // namespace control_api_dispatch_test
}  // namespace kestrane::wstest

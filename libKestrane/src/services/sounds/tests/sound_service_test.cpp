/*
 * Runs the sound service against a private sound server, a local content service and a recording
 * bus, so that beeps are judged by the pitch that reaches the output and hot sounds by files,
 * requests and messages. Most tests send a request through the rig, let the Qt event loop run
 * until an answer arrives, and then compare what the agents and the front end got. Each test
 * builds a rig of its own, so no cached sound or recorded message carries over.
 */
#include "BeepRecording.hpp"
#include "FixedTokens.hpp"
#include "ImportRig.hpp"
#include "QtTestLoop.hpp"
#include "RestRig.hpp"
#include "kestrane/services/sounds/SoundService.hpp"
#include "kestrane/testing/PrivatePulseAudio.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace kestrane {
namespace {

using nlohmann::json;

// A file that cannot be opened reads as empty, so a missing sound fails the comparison with its
// expected bytes rather than throwing.
std::string contents(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), {}};
}

// The service between the stand-in content service, which serves the sounds, and a bus that keeps what the
// agents and the front end are sent; it beeps on the headset, the default of the test's sound server.
struct SoundRig {
    SoundRig() {
        // Comes before the service is made, because the service looks up the default output once,
        // in its constructor.
        if (pulse.pactl({"set-default-sink", "headset"}) != 0)
            throw std::runtime_error("the headset cannot be made the default output");
        kittest::qtApplication();
        std::filesystem::create_directories(folder);
        // Gives the constructor something to clear; the stream is a temporary, so the file is
        // complete before the service starts.
        std::ofstream(folder / "left-from-last-run.mp3") << "old";
        std::filesystem::create_directories(server.folder / "content" / "sounds");
        service = std::make_unique<SoundService>(bus, &tokens, &server.client, folder);
        QObject::connect(service.get(), &IBusClient::notifyFrontEnd, [this](rendeval::Message message) {
            // Checked for each message the service emits, in all tests that use the rig.
            EXPECT_EQ(message.kind, rendeval::MessageKind::AppMessage);
            replies.push_back(message.payload);
        });
    }
    void serve(const std::string& name, const std::string& bytes) {
        std::ofstream(server.folder / "content" / "sounds" / name, std::ios::binary) << bytes;
    }
    // Asks for the sound and waits for the front end's answer.
    json play(const std::string& id, const std::string& path) {
        return playPayload({{"type", "PlayHotSound"}, {"object", {{"url", server.url(path)}, {"id", id}}}});
    }
    // Sends any payload, well formed or not, and returns the newest answer, or a null JSON value
    // when none came in time.
    json playPayload(const json& payload) {
        // Counted before the message is sent, since a refusal or a cached sound can be answered
        // within the call, before the event loop runs.
        const auto before = replies.size();
        service->processMessage("PlayHotSound", payload);
        EXPECT_TRUE(kittest::processEventsUntil([&] { return replies.size() > before; })) << payload;
        return replies.size() > before ? replies.back() : json();
    }
    std::vector<std::string> soundFiles() const {
        std::vector<std::string> names;
        // The folder is gone after the service starts and stays so until a download, and a
        // directory iterator would throw on it.
        if (!std::filesystem::exists(folder))
            return names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        return names;
    }

    // Two sinks, so that a beep sent to the wrong one can be noticed.
    testing::PrivatePulseAudio pulse{{"speakers", "headset"}};
    resttest::ServiceRig server;
    resttest::FixedTokens tokens;
    // Built from the server's folder, so it must be declared after the server.
    std::filesystem::path folder = server.folder / "data" / "tamsel";
    std::shared_ptr<customtest::RecordingBusService> bus = std::make_shared<customtest::RecordingBusService>();
    // Declared after the bus, server and tokens, so that it is destroyed before the objects it
    // points to.
    std::unique_ptr<SoundService> service;
    std::vector<json> replies;
};

// The command the audio agent is expected to get; JSON objects compare by content, so the order of
// the keys does not matter.
json playSoundCommand(const std::string& id, const std::filesystem::path& file) {
    return {{"type", "playSound"},
            {"object", {{"id", id}, {"path", file.generic_string()}, {"reproductionMode", "playRestart"}}}};
}

TEST(SoundService, BeepsOnTheDefaultOutputForEverySwitchTheAudioAgentReports) {
    SoundRig rig;
    // As sound cards do: a null sink left alone would cut the first beep short when it changes pace.
    rig.pulse.keepAtLowLatency({"speakers", "headset"});
    soundtest::SinkRecording headset("headset.monitor", rig.pulse.folder() / "headset.raw");
    soundtest::SinkRecording speakers("speakers.monitor", rig.pulse.folder() / "speakers.raw");
    // Each switch has a rising pair of tones for on and the same pair reversed for off. A tone may
    // be off by 3 per cent, so 990 Hz accepts about 960 to 1020 and cannot be taken for 1485.
    const soundtest::Beep voiceChangerOn{990, 1485};
    const soundtest::Beep hearMyselfOn{440, 660};
    struct Case {
        bool hearMyself, on;
        soundtest::Beep beep;
    };
    const std::vector<Case> cases{
        {false, true, voiceChangerOn},
        {false, false, {voiceChangerOn.second, voiceChangerOn.first}},
        {true, true, hearMyselfOn},
        {true, false, {hearMyselfOn.second, hearMyselfOn.first}},
        // The same report again is heard again.
        {true, false, {hearMyselfOn.second, hearMyselfOn.first}},
        {false, true, voiceChangerOn},
        {false, true, voiceChangerOn},
    };
    // One report at a time: the next is sent only once the recording shows the last beep followed
    // by 50 ms of quiet, since a new beep would cut it short.
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const Case& item = cases[index];
        if (item.hearMyself)
            emit rig.bus->hearMyselfStateChanged(item.on);
        else
            emit rig.bus->voiceChangerStateChanged(item.on);
        ASSERT_TRUE(kittest::processEventsUntil([&] { return headset.beeps().size() > index; }))
            << "beep " << index << ": " << rig.pulse.log();
        const auto heard = headset.beeps();
        // Exactly one beep more than before; an extra one, or one broken in two by a gap, stops
        // the test here.
        ASSERT_EQ(heard.size(), index + 1) << heard.back();
        EXPECT_TRUE(soundtest::sounds(heard[index], item.beep)) << index << ": " << heard[index];
    }
    EXPECT_TRUE(speakers.beeps().empty()) << "only the default output beeps";
}

TEST(SoundService, DownloadsEachSoundIntoItsFolderAndHasTheAudioAgentPlayIt) {
    SoundRig rig;
    // The rig left a file in this folder before the service started, so its absence shows that the
    // constructor removed it.
    EXPECT_FALSE(std::filesystem::exists(rig.folder)) << "the folder is emptied when the service starts";
    rig.serve("abc.mp3", "mp3 bytes");
    rig.serve("plain", "plain bytes");
    struct Case {
        std::string id, path, file, bytes;
    };
    // An ordinary extension, a URL without a dot, whose whole last part serves as the extension,
    // and a query that stays in the file name. The first and third serve the same bytes under
    // different identifiers and must give two files.
    const std::vector<Case> cases{
        {"123", "/sounds/abc.mp3", "123.mp3", "mp3 bytes"},
        {"124", "/sounds/plain", "124.plain", "plain bytes"},
        {"125", "/sounds/abc.mp3?v=2", "125.mp3?v=2", "mp3 bytes"},
    };
    for (const Case& item : cases) {
        // Cleared for each case, so that the count of one below covers this sound alone.
        rig.bus->toAgents.clear();
        EXPECT_EQ(rig.play(item.id, item.path), json({{"type", "PlayHotSound"}, {"object", {{"id", item.id}}}}));
        const auto file = rig.folder / item.file;
        EXPECT_EQ(contents(file), item.bytes) << item.file;
        ASSERT_EQ(rig.bus->toAgents.size(), 1U);
        EXPECT_EQ(rig.bus->toAgents[0].first, playSoundCommand(item.id, file));
        // The second part of the pair is the number of the Commands channel.
        EXPECT_EQ(rig.bus->toAgents[0].second, 4U);
    }
    const auto files = rig.soundFiles();
    // Compared as sets because a directory is listed in no fixed order. An exact match also shows
    // that no temporary download file was left.
    EXPECT_EQ(std::set<std::string>(files.begin(), files.end()),
              (std::set<std::string>{"123.mp3", "124.plain", "125.mp3?v=2"}));
}

TEST(SoundService, PlaysACachedSoundWithoutDownloadingItAgain) {
    SoundRig rig;
    rig.serve("abc.mp3", "mp3 bytes");
    rig.play("123", "/sounds/abc.mp3");
    // Forgets the first download, so that any request seen below would come from the second play.
    rig.server.service.clearRequests();
    rig.bus->toAgents.clear();
    EXPECT_EQ(rig.play("123", "/sounds/abc.mp3"), json({{"type", "PlayHotSound"}, {"object", {{"id", "123"}}}}));
    EXPECT_TRUE(rig.server.service.requests().empty());
    ASSERT_EQ(rig.bus->toAgents.size(), 1U);
    EXPECT_EQ(rig.bus->toAgents[0].first, playSoundCommand("123", rig.folder / "123.mp3"));

    // An empty file is no sound: it is fetched again.
    std::ofstream(rig.folder / "123.mp3", std::ios::trunc).close();
    // The file is still there but holds nothing, so being present is not enough to count as
    // cached.
    rig.play("123", "/sounds/abc.mp3");
    EXPECT_EQ(rig.server.service.requests().size(), 1U);
    EXPECT_EQ(contents(rig.folder / "123.mp3"), "mp3 bytes");
}

TEST(SoundService, AMissingSoundIsAnsweredAsADownloadErrorAndLeavesNoFile) {
    SoundRig rig;
    const auto reply = rig.play("404", "/sounds/missing.mp3");
    ASSERT_TRUE(reply.contains("error")) << reply;
    EXPECT_EQ(reply.at("type"), "PlayHotSound");
    // The code 0 stands for a failed download; a malformed request would give 1.
    EXPECT_EQ(reply.at("error").at("code"), 0);
    const std::string description = reply.at("error").at("description");
    ASSERT_TRUE(description.starts_with("Invalid message format: ")) << description;
    // The text after the fixed prefix is itself JSON that describes the response.
    const auto result = json::parse(description.substr(std::string("Invalid message format: ").size()));
    EXPECT_EQ(result.at("statusCode"), 404);
    EXPECT_EQ(result.at("isSuccess"), false);
    EXPECT_TRUE(rig.bus->toAgents.empty());
    EXPECT_TRUE(rig.soundFiles().empty()) << "the error page must not stay as the sound";

    // Once the sound is there, it plays.
    rig.serve("missing.mp3", "late bytes");
    // A failure is not remembered: the same identifier is tried again at the next request. An
    // answer with "object" is a success, as errors carry "error" instead.
    EXPECT_TRUE(rig.play("404", "/sounds/missing.mp3").contains("object"));
    EXPECT_EQ(contents(rig.folder / "404.mp3"), "late bytes");
}

TEST(SoundService, AnUnauthorisedDownloadIsToldToTheTokenProviderNotThePage) {
    SoundRig rig;
    tools::ScriptedResponse refused;
    refused.status = 401;
    rig.server.service.script("GET", "/sounds/private.mp3", refused);
    // Sent directly rather than through play(), which would wait for an answer that a 401 never
    // gives.
    rig.service->processMessage("PlayHotSound",
                                {{"type", "PlayHotSound"},
                                 {"object", {{"url", rig.server.url("/sounds/private.mp3")}, {"id", "9"}}}});
    ASSERT_TRUE(kittest::processEventsUntil([&] { return rig.tokens.refusals > 0; }));
    // A later request's answer comes after anything the refused one could have sent.
    rig.serve("abc.mp3", "mp3 bytes");
    rig.play("10", "/sounds/abc.mp3");
    EXPECT_EQ(rig.tokens.refusals, 1);
    // The only answer is for the later sound, so the refused one reached the page neither as a
    // success nor as an error.
    ASSERT_EQ(rig.replies.size(), 1U);
    EXPECT_EQ(rig.replies[0].at("object").at("id"), "10");
    // The refused download's partial file must be gone too.
    EXPECT_EQ(rig.soundFiles(), std::vector<std::string>{"10.mp3"});
}

TEST(SoundService, RefusesMalformedRequestsAndNamesOutsideItsFolder) {
    SoundRig rig;
    const std::string url = rig.server.url("/sounds/abc.mp3");
    // The first three lack the object, the URL or the identifier. The next three put a separator
    // into the name through the identifier. The last does so through the URL: what follows its
    // last dot is "\x", which makes the name "1.\x".
    const std::vector<json> payloads{
        {{"type", "PlayHotSound"}},
        {{"type", "PlayHotSound"}, {"object", {{"id", "1"}}}},
        {{"type", "PlayHotSound"}, {"object", {{"url", url}}}},
        {{"type", "PlayHotSound"}, {"object", {{"url", url}, {"id", "../escape"}}}},
        {{"type", "PlayHotSound"}, {"object", {{"url", url}, {"id", "a/b"}}}},
        {{"type", "PlayHotSound"}, {"object", {{"url", url}, {"id", "a\\b"}}}},
        {{"type", "PlayHotSound"}, {"object", {{"url", rig.server.url("/sounds/abc.mp3\\..\\x")}, {"id", "1"}}}},
    };
    for (const json& payload : payloads) {
        EXPECT_EQ(rig.playPayload(payload),
                  json({{"type", "PlayHotSound"},
                        {"error", {{"code", 1}, {"description", "Invalid message format: " + payload.dump()}}}}));
    }
    EXPECT_TRUE(rig.server.service.requests().empty());
    EXPECT_TRUE(rig.bus->toAgents.empty());
    // Not even the folder may appear, since the name is checked before anything is downloaded.
    EXPECT_FALSE(std::filesystem::exists(rig.folder));
    // Where "../escape" with the extension "mp3" would have landed, one level above the sound
    // folder.
    EXPECT_FALSE(std::filesystem::exists(rig.server.folder / "data" / "escape.mp3"));

    // Types of other services are left to them.
    rig.service->processMessage("getFeatureFlags", {{"type", "getFeatureFlags"}});
    // Still seven answers, one for each payload above, so the foreign type got none.
    EXPECT_EQ(rig.replies.size(), payloads.size());
}

}  // namespace
}  // namespace kestrane

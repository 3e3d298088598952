/*
 * Feeds JSON messages to the metrics service through processMessage and compares what comes out of
 * it: the recorded analytics calls, the logged errors and the replies to the front end. Each test,
 * and each row of the table test, builds its own MetricsRig, because the service carries state
 * from one message to the next: the version once set and the current list of recording
 * applications. The last test leaves the service aside and checks the first-open marker functions
 * on the file system.
 */
#include "MetricsRig.hpp"
#include "kestrane/services/metrics/FirstAppOpenFile.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestrane {
namespace metrics_service_test {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The source type "UI" together with a text as version is what lets a message set the application
// version; the messages written out by hand below leave out or change one of these.
json fromFrontEnd(std::string_view type, json object, std::string_view version = "2.4.1") {
    return {{"type", type}, {"id", "A1"}, {"sourceType", "UI"}, {"sourceVersion", version}, {"object", std::move(object)}};
}
json sendMetrics(json object) { return fromFrontEnd("SendMetrics", std::move(object)); }

// Compared as text, so the key order matters: nlohmann::json sorts the keys of an object, which
// puts "object" before "type".
constexpr std::string_view kAck = R"({"object":{},"type":"SendMetrics"})";

struct Relay {
    json message;
    std::vector<std::string> calls;  // after the version
    std::vector<std::string> errors;
    // Goes with the event rather than with the absence of errors: rows without properties log an
    // error and are still acknowledged, while rows without an event name or object are not.
    bool acknowledged;
};

TEST(MetricsService, RelaysTheFrontEndsEventsAndAcknowledgesEachOneItSent) {
    // Missing or mistyped properties are replaced by {} and the event still goes out. "SoundHit"
    // is matched with case, so "soundhit" is an ordinary event. In a sound hit a value that is no
    // text counts as empty: the number 12 as sound_id gives "Airhorn|||" and an error for the
    // missing fields.
    const std::vector<Relay> cases = {
        {sendMetrics({{"event_name", "Voice Selected"}, {"event_properties", {{"voice", "Robot"}}}}),
         {R"(trackEvent Voice Selected {"voice":"Robot"})"}, {}, true},
        {sendMetrics({{"event_name", "Opened \"Store\""}}), {R"(trackEvent Opened "Store" {})"},
         {"Invalid message format: no event properties found"}, true},
        {sendMetrics({{"event_name", "Opened"}, {"event_properties", "no object"}}), {"trackEvent Opened {}"},
         {"Invalid message format: no event properties found"}, true},
        {sendMetrics({{"event_properties", json::object()}}), {}, {"Invalid message format: no event_name Key found"}, false},
        {sendMetrics({{"event_name", 7}}), {}, {"Invalid message format: no event_name Key found"}, false},
        {{{"type", "SendMetrics"}}, {}, {"Invalid message format: no Object Key found"}, false},
        {sendMetrics({{"event_name", "SoundHit"},
                      {"event_properties", {{"sound_name", "Airhorn"}, {"sound_id", "s1"}, {"collection_name", "Memes"},
                                            {"collection_id", "c9"}}}}),
         {"addSoundHit Airhorn|s1|Memes|c9 apps Streamer,Talkroom"}, {}, true},
        {sendMetrics({{"event_name", "SoundHit"}, {"event_properties", {{"sound_name", "Airhorn"}, {"sound_id", 12}}}}),
         {"addSoundHit Airhorn||| apps Streamer,Talkroom"}, {"Invalid message format: missing fields in soundHit"}, true},
        {sendMetrics({{"event_name", "soundhit"}, {"event_properties", {{"sound_name", "Airhorn"}}}}),
         {R"(trackEvent soundhit {"sound_name":"Airhorn"})"}, {}, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.message.dump());
        ScratchFolder folder;
        testing::MetricsRig rig(folder.path());
        // Passed in unsorted order, while the expected sound hits list the names sorted, as
        // "Streamer,Talkroom".
        rig.service.onClientsListUpdated({"Talkroom", "Streamer"});
        rig.service.processMessage("SendMetrics", row.message);
        std::vector<std::string> expected = {"setAppVersion 2.4.1"};
        // The row that consists of a type alone carries no version, so no setAppVersion call may
        // appear for it.
        if (!row.message.contains("sourceVersion"))
            expected.clear();
        expected.insert(expected.end(), row.calls.begin(), row.calls.end());
        EXPECT_THAT(rig.metrics.calls, ElementsAreArray(expected));
        EXPECT_THAT(rig.errors(), ElementsAreArray(row.errors));
        EXPECT_EQ(rig.frontEnd, row.acknowledged ? std::vector<std::string>{std::string(kAck)} : std::vector<std::string>{});
    }
}

TEST(MetricsService, TheFirstFrontEndMessageFixesTheVersionWhateverItsType) {
    ScratchFolder folder;
    testing::MetricsRig rig(folder.path());
    // The application's own messages and the agents' carry no front-end version.
    rig.service.processMessage("applicationClose", {{"type", "applicationClose"}});
    rig.service.processMessage("AudioSessionStarted", {{"type", "AudioSessionStarted"}, {"sourceType", "audioAgent"},
                                                        {"sourceVersion", "9.9"}, {"object", json::object()}});
    // Comes from the front end, but its version is a number and not a text, so it is passed over
    // without an error and the version stays open.
    rig.service.processMessage("getAccessToken", {{"type", "getAccessToken"}, {"sourceType", "UI"}, {"sourceVersion", 3}});
    EXPECT_TRUE(rig.metrics.appVersion.empty());
    rig.service.processMessage("getAccessToken", fromFrontEnd("getAccessToken", {{"code", "secret-code"}}, "2.4.1"));
    // The second version is ignored: the first one stays for the life of the service, and
    // setAppVersion is called once.
    rig.service.processMessage("getAccessToken", fromFrontEnd("getAccessToken", {{"code", "secret-code"}}, "3.0.0"));
    EXPECT_EQ(rig.metrics.appVersion, "2.4.1");
    // The getAccessToken messages add no event of their own. A message without an object is still
    // handled, here with null as the properties.
    EXPECT_THAT(rig.metrics.calls, ElementsAre("trackEvent Application Closed null",
                                               R"(addEvent Audio Session Started {})", "setAppVersion 2.4.1"));
    EXPECT_THAT(rig.errors(), IsEmpty());
}

TEST(MetricsService, TheVersionLineNamesTheMessageByTypeOnly) {
    ScratchFolder folder;
    testing::MetricsRig rig(folder.path());
    // Collects from the debug level up, since the version line is logged as debug and would be
    // missed at a higher level.
    testing::DefaultLoggerLines debugLines(spdlog::level::debug);
    rig.service.processMessage("getAccessToken", fromFrontEnd("getAccessToken", {{"code", "secret-code"}}));
    const auto lines = debugLines.lines();
    EXPECT_THAT(lines, ::testing::Contains("debug|'checkAppVersionIfNeeded' UI message received getAccessToken appVersion: 2.4.1"));
    // Looks through every collected line, not just the version line, so that the access code
    // cannot slip into the log from another step.
    for (const auto& line : lines)
        EXPECT_EQ(line.find("secret-code"), std::string::npos) << line;
}

TEST(MetricsService, ASoundHitTakesTheApplicationsRecordingAtThatMoment) {
    ScratchFolder folder;
    testing::MetricsRig rig(folder.path());
    const json hit = sendMetrics({{"event_name", "SoundHit"},
                                  {"event_properties", {{"sound_name", "A"}, {"sound_id", "1"}, {"collection_name", "C"},
                                                        {"collection_id", "2"}}}});
    // Sent three times with the same content; only the application list changes in between. The
    // first hit comes before any list and names no application, and the last shows that a new list
    // replaces the old one instead of adding to it.
    rig.service.processMessage("SendMetrics", hit);
    rig.service.onClientsListUpdated({"Talkroom"});
    rig.service.processMessage("SendMetrics", hit);
    rig.service.onClientsListUpdated({});
    rig.service.processMessage("SendMetrics", hit);
    EXPECT_THAT(rig.metrics.calls, ElementsAre("setAppVersion 2.4.1", "addSoundHit A|1|C|2 apps ",
                                               "addSoundHit A|1|C|2 apps Talkroom", "addSoundHit A|1|C|2 apps "));
}

TEST(MetricsService, AFailingMessageIsReportedAndTheNextOneStillHandled) {
    ScratchFolder folder;
    testing::MetricsRig rig(folder.path());
    // The null where a number is expected makes the JSON library throw. The service must catch
    // that inside processMessage and log it with the message type, or the two messages below would
    // never be reached.
    rig.service.processMessage("VoiceUnselected", {{"type", "VoiceUnselected"}, {"object", {{"loadVoiceInitTime", nullptr}}}});
    rig.service.processMessage("AudioSessionStarted", {{"type", "AudioSessionStarted"}, {"object", {{"clientName", "Talkroom"}}}});
    // A type the service does not know is passed over without an event and without an error.
    rig.service.processMessage("NotAMetric", {{"type", "NotAMetric"}, {"object", json::object()}});
    EXPECT_THAT(rig.metrics.calls, ElementsAre(R"(addEvent Audio Session Started {"external_app":"Talkroom"})"));
    EXPECT_THAT(rig.errors(), ElementsAre("[MetricsService::processMessage(VoiceUnselected)]: Unhandled exception - "
                                          "[json.exception.type_error.302] type must be number, but is null"));
}

TEST(MetricsService, TheMarkerCountsWhateverIsThereAndAMissingFolderIsNoError) {
    ScratchFolder folder;
    testing::DefaultLoggerLines lines(spdlog::level::info);
    // The parent folder is missing as well. That must give a plain false, with no exception and no
    // line at info level or above.
    EXPECT_FALSE(metrics::firstAppOpenFileExists(folder.path() / "no-folder" / "FirstAppOpen"));
    std::filesystem::create_directory(folder.path() / "FirstAppOpen");
    EXPECT_TRUE(metrics::firstAppOpenFileExists(folder.path() / "FirstAppOpen"));
    // The target does not exist, so a check that follows links would answer false; the link itself
    // has to count as the marker.
    std::filesystem::create_symlink(folder.path() / "nowhere", folder.path() / "link");
    EXPECT_TRUE(metrics::firstAppOpenFileExists(folder.path() / "link"));
    // One line for each marker found, the folder and the link, and none for the missing one.
    EXPECT_THAT(lines.lines(), ElementsAre("info|FirstAppOpen file exists", "info|FirstAppOpen file exists"));
}

}  // namespace metrics_service_test
}  // namespace kestrane

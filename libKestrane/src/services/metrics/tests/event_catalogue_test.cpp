#include "MetricsRig.hpp"
#include "kestrane/services/metrics/MetricsFields.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestrane {
namespace event_catalogue_test {

using nlohmann::json;
using ::testing::ElementsAreArray;

json event(std::string_view type, json object) {
    return {{"type", type}, {"id", "7F3A"}, {"sourceType", "audioAgent"}, {"object", std::move(object)}};
}
json bare(std::string_view type) { return {{"type", type}, {"id", "7F3A"}}; }

constexpr std::string_view kNoObject = "Invalid message format: no Object Key found";
constexpr std::string_view kNoErrorKey = "Invalid message format: no Error Key found";
constexpr std::string_view kNoProperties = "Invalid message format: no event properties found";
constexpr std::string_view kNoDevices = "Invalid message format: no information about input or output devices found";

struct Case {
    std::string name;
    json message;
    std::vector<std::string> calls;   // what the sender was handed
    std::vector<std::string> errors;  // the error lines, a report's description among them
};

const json kDevices = {{"inputAudioDevice", {{"deviceName", "Headset Mic"}, {"bluetooth", true}}},
                       {"monitorAudioDevice", {{"deviceName", "Speakers"}, {"bluetooth", false}}}};

std::vector<Case> catalogue() {
    return {
        {"voiceChangerStateChanged",
         event("voiceChangerStateChanged",
               {{"isVoiceChangerActive", false}, {"isAudioSessionActive", true}, {"voiceChangerActiveTime", 90500}}),
         {R"(addEvent Voice Changer Deactivated {"active_audio_session":true,"voice_changer_active_time":"90.500"})"},
         {}},
        {"voiceChangerStateChanged",
         event("voiceChangerStateChanged",
               {{"isVoiceChangerActive", true}, {"isAudioSessionActive", true}, {"voiceChangerActiveTime", 90500}}),
         {R"(addEvent Voice Changer Activated {"active_audio_session":true})"},
         {}},
        {"voiceChangerStateChanged", event("voiceChangerStateChanged", {{"isVoiceChangerActive", "true"}}),
         {R"(addEvent Voice Changer Deactivated {})"}, {}},
        {"voiceChangerStateChanged", bare("voiceChangerStateChanged"), {}, {std::string(kNoObject)}},
        {"hearMyselfStateChanged",
         event("hearMyselfStateChanged", {{"isHearMyselfActive", false}, {"hearMyselfActiveTime", 1}}),
         {R"(addEvent Hear Myself Deactivated {"hear_myself_active_time":"0.001"})"},
         {}},
        {"hearMyselfStateChanged", event("hearMyselfStateChanged", {{"isHearMyselfActive", true}, {"isAudioSessionActive", false}}),
         {R"(addEvent Hear Myself Activated {"active_audio_session":false})"}, {}},
        {"hearMyselfStateChanged", bare("hearMyselfStateChanged"), {}, {std::string(kNoObject)}},
        {"AudioSessionStarted", event("AudioSessionStarted", {{"clientName", "Talkroom"}, {"startTime", "12:00"}}),
         {R"(addEvent Audio Session Started {"external_app":"Talkroom","start_time":"12:00"})"}, {}},
        {"AudioSessionStarted", bare("AudioSessionStarted"), {}, {std::string(kNoObject)}},
        {"AudioSessionEnded",
         event("AudioSessionEnded", {{"clientName", "Talkroom"}, {"duration", 1500}, {"globalSessionDuration", "9"},
                                     {"isLastSession", true}, {"soundsUsed", 3}}),
         {R"(addEvent Audio Session Ended {"external_app":"Talkroom","last_event_in_session":true,"sounds_used":3,"usage_time":"1.500","user_processes":["bash","kestrane"]})"},
         {}},
        {"AudioSessionEnded", event("AudioSessionEnded", json::object()),
         {R"(addEvent Audio Session Ended {"user_processes":["bash","kestrane"]})"}, {}},
        {"AudioSessionEnded", bare("AudioSessionEnded"), {}, {std::string(kNoObject)}},
        {"GlobalAudioSessionEnded",
         event("GlobalAudioSessionEnded", {{"externalApp", "Talkroom"}, {"usageTime", 61234}, {"wasForcedToStop", false},
                                           {"voiceChangerActiveTime", true}}),
         {R"(addEvent Global Audio Session Ended {"external_app":"Talkroom","usage_time":"61.234","was_forced_to_stop":false})"},
         {}},
        {"GlobalAudioSessionEnded", bare("GlobalAudioSessionEnded"), {}, {std::string(kNoObject)}},
        {"AudioStreamStarted", event("AudioStreamStarted", kDevices),
         {R"(addEvent Audio Stream Changed {"audio_stream_status":"started","input_device_bluetooth":true,"input_device_name":"Headset Mic","output_device_bluetooth":false,"output_device_name":"Speakers"})"},
         {}},
        {"AudioStreamStarted", event("AudioStreamStarted", {{"inputAudioDevice", kDevices["inputAudioDevice"]}}),
         {R"(addEvent Audio Stream Changed {"audio_stream_status":"started"})"},
         {"Invalid message format: Missing Input or Monitor devices", std::string(kNoDevices)}},
        {"AudioStreamStarted", bare("AudioStreamStarted"), {}, {std::string(kNoObject)}},
        {"audioStreamStopped", event("audioStreamStopped", {{"reason", 0}}),
         {R"(addEvent Audio Stream Changed {"audio_stream_error_description":"by_user","audio_stream_status":"stopped"})"}, {}},
        {"audioStreamStopped", event("audioStreamStopped", {{"reason", 0.0}}),
         {R"(addEvent Audio Stream Changed {"audio_stream_error_description":"by_user","audio_stream_status":"stopped"})"}, {}},
        {"audioStreamStopped", event("audioStreamStopped", {{"reason", 2}}),
         {R"(addEvent Audio Stream Changed {"audio_stream_error_description":"internal_error","audio_stream_status":"stopped"})"}, {}},
        {"audioStreamStopped", event("audioStreamStopped", {{"reason", "0"}}),
         {R"(addEvent Audio Stream Changed {"audio_stream_error_description":"internal_error","audio_stream_status":"stopped"})"}, {}},
        {"audioStreamStopped", event("audioStreamStopped", json::object()),
         {R"(addEvent Audio Stream Changed {"audio_stream_status":"stopped"})"}, {}},
        {"audioStreamStopped", bare("audioStreamStopped"), {R"(addEvent Audio Stream Changed {"audio_stream_status":"stopped"})"},
         {std::string(kNoErrorKey), std::string(kNoProperties)}},
        {"StartAudioStreamFailed",
         {{"type", "StartAudioStreamFailed"}, {"error", {{"code", 3}, {"description", "device busy"}}}},
         {R"(addEvent Audio Stream Changed {"audio_stream_error_description":"device busy","audio_stream_status":"error"})"}, {}},
        {"StartAudioStreamFailed", bare("StartAudioStreamFailed"), {R"(addEvent Audio Stream Changed {"audio_stream_status":"error"})"},
         {std::string(kNoErrorKey), std::string(kNoProperties)}},
        {"VoiceUnselected",
         event("VoiceUnselected", {{"voiceId", "v7"}, {"voiceName", "Robot"}, {"voiceUsageTime", 2000},
                                   {"loadVoiceInitTime", testing::kNowMillis - 2500}, {"isCustomVoice", false}}),
         {R"(addEvent Voice Unselected {"active_talk_time":"0","is_custom_voice":false,"usage_time":"2.000","voice_id":"v7","voice_load_time":"2.500","voice_name":"Robot"})"},
         {}},
        {"VoiceUnselected", event("VoiceUnselected", json::object()), {R"(addEvent Voice Unselected {"active_talk_time":"0"})"}, {}},
        {"VoiceUnselected", event("VoiceUnselected", {{"loadVoiceInitTime", "1700000000000"}}), {},
         {"[MetricsService::processMessage(VoiceUnselected)]: Unhandled exception - "
          "[json.exception.type_error.302] type must be number, but is string"}},
        {"VoiceUnselected", bare("VoiceUnselected"), {}, {std::string(kNoObject)}},
        {"applicationClose", {{"type", "applicationClose"}}, {"trackEvent Application Closed null"}, {}},
        {"applicationClose", {{"type", "applicationClose"}, {"object", {{"forcedCloseReason", "update"}}}},
         {R"(trackEvent Application Closed {"forced_close_reason":"update"})"}, {}},
        {"applicationClose", {{"type", "applicationClose"}, {"object", {{"forcedCloseReason", 3}}}}, {},
         {"[MetricsService::processMessage(applicationClose)]: Unhandled exception - "
          "[json.exception.type_error.302] type must be string, but is number"}},
        {"applicationOpen", {{"type", "applicationOpen"}, {"object", {{"timeToAppOpen", true}}}}, {},
         {"[MetricsService::processMessage(applicationOpen)]: Unhandled exception - "
          "[json.exception.type_error.302] type must be number, but is boolean"}},
        {"applicationOpen", {{"type", "applicationOpen"}}, {}, {std::string(kNoObject)}},
    };
}

TEST(EventCatalogue, EachMessageBecomesItsEventOrItsReport) {
    for (const auto& row : catalogue()) {
        SCOPED_TRACE(row.message.dump());
        ScratchFolder folder;
        testing::MetricsRig rig(folder.path());
        rig.service.processMessage(row.name, row.message);
        EXPECT_THAT(rig.metrics.calls, ElementsAreArray(row.calls));
        EXPECT_THAT(rig.errors(), ElementsAreArray(row.errors));
    }
}

TEST(EventCatalogue, FirstOpenIsSentOncePerProfileBeforeTheOpenItself) {
    ScratchFolder folder;
    const json open = {{"type", "applicationOpen"}, {"object", {{"timeToAppOpen", 2.25}, {"appOpenType", "manual"}}}};
    const std::string properties =
        R"({"app_open_type":"manual","keyboard_layout":"fr_CH","operating_system_language":"de_AT","time_to_app_open":2.25})";
    {
        testing::MetricsRig first(folder.path());
        first.service.processMessage("applicationOpen", open);
        EXPECT_THAT(first.metrics.calls, ElementsAreArray({"trackEvent Kestrane First Open " + properties,
                                                           "trackEvent Application Open " + properties}));
        EXPECT_TRUE(std::filesystem::is_regular_file(folder.path() / "FirstAppOpen"));
    }
    testing::MetricsRig next(folder.path());
    next.locale.layout.reset();
    next.service.processMessage("applicationOpen", {{"type", "applicationOpen"}, {"object", {{"timeToAppOpen", 3}}}});
    EXPECT_THAT(next.metrics.calls,
                ElementsAreArray({R"(trackEvent Application Open {"operating_system_language":"de_AT","time_to_app_open":3.0})"}));
}

TEST(EventCatalogue, AnUnwritableMarkerStillSendsTheOpenAndSaysWhy) {
    ScratchFolder folder;
    testing::MetricsRig rig(folder.path() / "missing-folder");
    rig.service.processMessage("applicationOpen", {{"type", "applicationOpen"}, {"object", {{"timeToAppOpen", 1}}}});
    ASSERT_EQ(rig.metrics.calls.size(), 2U);
    EXPECT_THAT(rig.errors(), ElementsAreArray({"Couldn't create FirstAppOpen file in " +
                                                (folder.path() / "missing-folder" / "FirstAppOpen").string()}));
}

TEST(EventCatalogue, DurationsAreSecondsWithThreeDecimals) {
    const std::vector<std::pair<json, std::optional<std::string>>> cases = {
        {1500, "1.500"}, {0, "0.000"}, {1, "0.001"}, {90500, "90.500"}, {61234, "61.234"}, {-250, "-0.250"},
        {1500.0, "1.500"}, {true, std::nullopt}, {"1500", std::nullopt}, {nullptr, std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value.dump());
        EXPECT_EQ(metrics::readDurationSeconds(json{{"t", value}}, "t"), expected);
    }
    EXPECT_EQ(metrics::readDurationSeconds(json::object(), "t"), std::nullopt);
    EXPECT_EQ(metrics::readDurationSeconds(json::array({1}), "t"), std::nullopt);
}

}  // namespace event_catalogue_test
}  // namespace kestrane

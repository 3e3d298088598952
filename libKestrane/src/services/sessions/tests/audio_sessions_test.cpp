#include "kestrane/services/sessions/AudioSessionMonitor.hpp"
#include "kestrane/testing/DefaultLoggerLines.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrane {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

json sessionEvent(std::string_view type, json object) {
    return {{"type", type}, {"id", "7F3A"}, {"sourceUuid", "agent"}, {"object", std::move(object)}};
}
json started(const std::string& name, json id = 4021) {
    return sessionEvent("AudioSessionStarted", {{"clientId", id}, {"clientName", name}});
}
json ended(const std::string& name) { return sessionEvent("AudioSessionEnded", {{"clientId", 4021}, {"clientName", name}}); }

// A monitor whose display names come from a table the test changes (as processes come and go), with what
// it sends the front end and the metrics service.
struct MonitorRig {
    MonitorRig()
        : monitor([this](const std::string& client) {
              if (client == "unnameable")
                  throw std::runtime_error("process table unreadable");
              const auto found = startedBy.find(client);
              return found == startedBy.end() ? client : found->second;
          }) {
        QObject::connect(&monitor, &IBusClient::notifyFrontEnd, [this](const rendeval::Message& message) {
            frontEnd.push_back(std::string(rendeval::messageKindName(message.kind)) + " " + message.payload.dump());
        });
        QObject::connect(&monitor, &AudioSessionMonitor::notifyClientsListUpdated,
                         [this](const std::set<std::string, std::less<>>& names) {
                             metrics.emplace_back(names.begin(), names.end());
                         });
        QObject::connect(&monitor, &IBusClient::notifyBus,
                         [this](const std::string& type, const json&, std::uint32_t) { frontEnd.push_back("bus " + type); });
    }

    std::map<std::string, std::string> startedBy;
    AudioSessionMonitor monitor;
    std::vector<std::string> frontEnd;
    std::vector<std::vector<std::string>> metrics;
};

std::string clients(std::string_view type, std::string_view names) {
    return fmt::format(R"(AppMessage {{"object":{{"clients":[{}]}},"type":"{}"}})", names, type);
}
std::string notice(std::string_view names) { return clients("ConnectedAudioClientsUpdated", names); }

struct Step {
    std::string note;
    std::string type;
    json payload;
    std::string frontEnd;                      // the one message the front end receives
    std::optional<std::vector<std::string>> metrics;  // the copy the metrics service receives, if any
};

TEST(AudioSessions, EveryStartAndEndPublishesTheSetInByteOrder) {
    MonitorRig rig;
    rig.startedBy = {{"discord-helper", "Discord"}, {"discord-voice", "Discord"}};
    const std::vector<Step> steps{
        {"a first client", "AudioSessionStarted", started("zoom"), notice(R"("zoom")"), {{"zoom"}}},
        {"the same client again", "AudioSessionStarted", started("zoom"), notice(R"("zoom")"), {{"zoom"}}},
        {"upper case sorts first", "AudioSessionStarted", started("Zed"), notice(R"("Zed","zoom")"), {{"Zed", "zoom"}}},
        {"shown as its starting program", "AudioSessionStarted", started("discord-helper"),
         notice(R"("Discord","Zed","zoom")"), {{"Discord", "Zed", "zoom"}}},
        {"a sibling shares the name", "AudioSessionStarted", started("discord-voice"),
         notice(R"("Discord","Zed","zoom")"), {{"Discord", "Zed", "zoom"}}},
        {"an unknown end changes nothing", "AudioSessionEnded", ended("nobody"), notice(R"("Discord","Zed","zoom")"),
         {{"Discord", "Zed", "zoom"}}},
        {"either sibling's end removes the name", "AudioSessionEnded", ended("discord-voice"),
         notice(R"("Zed","zoom")"), {{"Zed", "zoom"}}},
        {"the front end asks", "GetConnectedAudioClients", json::object(),
         clients("GetConnectedAudioClients", R"("Zed","zoom")"), std::nullopt},
        {"a boolean client id is accepted", "AudioSessionEnded",
         sessionEvent("AudioSessionEnded", {{"clientId", true}, {"clientName", "zoom"}}), notice(R"("Zed")"),
         {{"Zed"}}},
        {"an error member of the envelope is no obstacle", "AudioSessionEnded",
         json{{"type", "AudioSessionEnded"},
              {"error", {{"code", 3}}},
              {"object", {{"clientId", 1}, {"clientName", "Zed"}}}},
         notice(""), {std::vector<std::string>{}}},
    };
    for (const auto& step : steps) {
        rig.frontEnd.clear();
        rig.metrics.clear();
        rig.monitor.processMessage(step.type, step.payload);
        EXPECT_THAT(rig.frontEnd, ElementsAre(step.frontEnd)) << step.note;
        if (step.metrics)
            EXPECT_THAT(rig.metrics, ElementsAre(*step.metrics)) << step.note;
        else
            EXPECT_THAT(rig.metrics, IsEmpty()) << step.note;
    }
}

TEST(AudioSessions, TheNameIsWorkedOutAgainAtTheEnd) {
    MonitorRig rig;
    rig.startedBy = {{"obs-child", "obs"}};
    rig.monitor.processMessage("AudioSessionStarted", started("obs-child"));
    rig.startedBy.clear();  // the client's process has gone: the lookup gives its own name back
    rig.monitor.processMessage("AudioSessionEnded", ended("obs-child"));
    EXPECT_THAT(rig.frontEnd, ElementsAre(notice(R"("obs")"), notice(R"("obs")")));
}

TEST(AudioSessions, AnEmptySetIsAnEmptyList) {
    MonitorRig rig;
    testing::DefaultLoggerLines log(spdlog::level::debug);
    rig.monitor.processMessage("GetConnectedAudioClients", {{"anything", 1}});
    EXPECT_THAT(rig.frontEnd,
                ElementsAre(R"(AppMessage {"object":{"clients":[]},"type":"GetConnectedAudioClients"})"));
    EXPECT_THAT(log.lines(), ElementsAre("debug|[handleGetConnectedAudioClients]: Received '{\n    \"anything\": 1\n}'"));
}

TEST(AudioSessions, AFailedNameLookupIsReportedAndTheClientsOwnNameUsed) {
    MonitorRig rig;
    testing::DefaultLoggerLines log;
    rig.monitor.processMessage("AudioSessionStarted", started("unnameable"));
    EXPECT_THAT(rig.frontEnd, ElementsAre(notice(R"("unnameable")")));
    const std::string report = "[AudioSessionMonitor] Unable to retrieve client app name";
    const std::string text = "[handleAudioSessionStarted]: Using received clientName unnameable";
    EXPECT_THAT(log.lines(), ElementsAre("warning|Crash-report event: " + report + ": " + text,
                                         "error|" + report + " -> " + text));
}

struct Malformed {
    std::string note;
    json payload;
    std::string validationLine;  // after "error|[validateMessage]: Error validating "
};

void PrintTo(const Malformed& bad, std::ostream* out) { *out << bad.note; }

class MalformedSession : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedSession, ChangesAndPublishesNothingAndLeavesTwoErrorLines) {
    const auto& bad = GetParam();
    for (const std::string handler : {"AudioSessionStarted", "AudioSessionEnded"}) {
        MonitorRig rig;
        rig.monitor.processMessage("AudioSessionStarted", started("kept"));
        rig.frontEnd.clear();
        rig.metrics.clear();
        testing::DefaultLoggerLines log;
        rig.monitor.processMessage(handler, bad.payload);
        EXPECT_THAT(rig.frontEnd, IsEmpty()) << handler;
        EXPECT_THAT(rig.metrics, IsEmpty()) << handler;
        EXPECT_THAT(log.lines(), ElementsAre("error|[validateMessage]: Error validating " + bad.validationLine,
                                             "error|[handle" + handler + "]: Invalid message format '" +
                                                 bad.payload.dump(4) + "'"))
            << handler;
        rig.monitor.processMessage("GetConnectedAudioClients", json::object());
        EXPECT_THAT(rig.frontEnd, ElementsAre(clients("GetConnectedAudioClients", R"("kept")"))) << handler;
    }
}

const json kNoObject = {{"type", "AudioSessionStarted"}, {"id", "1"}};
const json kNullObject = {{"type", "AudioSessionStarted"}, {"object", nullptr}};

INSTANTIATE_TEST_SUITE_P(
    Envelopes, MalformedSession,
    ::testing::Values(
        Malformed{"no object", kNoObject, "audioSessionMessageObject -> '" + kNoObject.dump(4) + "'"},
        Malformed{"a null object", kNullObject, "audioSessionMessageObject -> '" + kNullObject.dump(4) + "'"},
        Malformed{"a numeric client name", sessionEvent("AudioSessionStarted", {{"clientId", 1}, {"clientName", 5}}),
                  "audioSessionMessage -> '[json.exception.type_error.302] type must be string, but is number'"},
        Malformed{"no client id", sessionEvent("AudioSessionStarted", {{"clientName", "a"}}),
                  "audioSessionMessage -> '[json.exception.type_error.302] type must be number, but is null'"},
        Malformed{"a client id beyond 32 bits",
                  sessionEvent("AudioSessionStarted", {{"clientId", 1099511627776LL}, {"clientName", "a"}}),
                  "audioSessionMessage -> '1099511627776 is outside the range of a 32-bit integer (-2147483648 to "
                  "2147483647)'"},
        Malformed{"an object that is no object", sessionEvent("AudioSessionStarted", "zoom"),
                  "audioSessionMessage -> '[json.exception.type_error.304] cannot use at() with string'"},
        Malformed{"no type", json{{"object", {{"clientId", 1}, {"clientName", "a"}}}},
                  "audioSessionMessage -> '[json.exception.type_error.302] type must be string, but is null'"},
        Malformed{"an error without its code",
                  json{{"type", "x"}, {"error", {{"description", "d"}}}, {"object", {{"clientId", 1}, {"clientName", "a"}}}},
                  "audioSessionMessage -> '[json.exception.type_error.302] type must be number, but is null'"},
        Malformed{"a payload that is no object", json::array({1, 2}),
                  "audioSessionMessage -> '[json.exception.type_error.304] cannot use at() with array'"}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(AudioSessions, TypesOutsideItsThreeLeaveNoTrace) {
    MonitorRig rig;
    testing::DefaultLoggerLines log(spdlog::level::trace);
    for (const std::string type : {"audioSessionStarted", "AudioSessionStarted ", "GetConnectedAudioclients",
                                   "GlobalAudioSessionEnded", "openURL", ""}) {
        rig.monitor.processMessage(type, started("zoom"));
    }
    EXPECT_THAT(rig.frontEnd, IsEmpty());
    EXPECT_THAT(rig.metrics, IsEmpty());
    EXPECT_THAT(log.lines(), IsEmpty());
}

}  // namespace
}  // namespace kestrane

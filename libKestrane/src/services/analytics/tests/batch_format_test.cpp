/*
 * Pins the exact text of events and batches, and the limits of the queue that holds them. The
 * first tests compare whole strings, spaces included, against a context with a fixed clock and
 * device id. The later ones pass events through MetricsEventQueue and parse the results, so that
 * odd names, sound hit attributes, oversized events, invalid UTF-8 and a full queue are checked as
 * the sender would meet them.
 */
#include "kestrane/services/analytics/MetricsEventQueue.hpp"
#include "kestrane/testing/DefaultLoggerLines.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace kestrane {
namespace batch_format_test {

using nlohmann::json;

// The clock stands still, so the session start equals every timestamp and both texts and sizes are
// repeatable between contexts.
BatchIdentity fixedIdentity() {
    return {"Linux", "6.1", [] { return std::string("machine-7"); }, [] { return std::int64_t{1700000000123}; }};
}

TEST(BatchFormat, ASessionEventIsWrittenInItsTemplate) {
    MParticleBatch context(120000, fixedIdentity());
    // The space before the colon of timestamp_unixtime_ms is part of the template, and the
    // comparison fails without it.
    EXPECT_EQ(context.buildSessionEvent("session_start"),
              "{\n"
              "            \"event_type\": \"session_start\",\n"
              "            \"data\": {\n"
              "                \"session_start_unixtime_ms\": 1700000000123,\n"
              "                \"timestamp_unixtime_ms\" : 1700000000123\n"
              "                }\n"
              "            }");
}

TEST(BatchFormat, ACustomEventCarriesSortedFlatAttributesWithTheContextsValuesWinning) {
    MParticleBatch context(120000, fixedIdentity());
    context.setAppVersion("2.1.0");
    // Mixes the kinds that flatAttributes treats differently with two keys that the context also
    // sets. The passed "0.1" and "Other" must give way to "2.1.0" and "Linux", the list and the
    // nested object must turn into strings, and null must stay null. The expected keys are sorted
    // because nlohmann::json keeps its objects in key order.
    const json properties = {{"zeta", true},         {"alpha", 1.5},        {"list", {1, 2}},
                             {"nested", {{"b", 1}}}, {"app_version", "0.1"}, {"operating_system", "Other"},
                             {"name", "Grüße"},      {"nothing", nullptr}};
    EXPECT_EQ(context.buildCustomEvent("Voice Unselected", properties),
              "{\n"
              "            \"event_type\": \"custom_event\",\n"
              "            \"data\": {\n"
              "                \"session_start_unixtime_ms\": 1700000000123,\n"
              "                \"custom_event_type\": \"transaction\",\n"
              "                \"event_name\": \"Voice Unselected\",\n"
              "                \"timestamp_unixtime_ms\": 1700000000123,\n"
              "                \"custom_attributes\": {\"alpha\":1.5,\"app_version\":\"2.1.0\","
              "\"kestrane_system\":\"kestrane-v3\",\"list\":\"[1,2]\",\"name\":\"Grüße\",\"nested\":\"{\\\"b\\\":1}\","
              "\"nothing\":null,\"operating_system\":\"Linux\",\"operating_system_version\":\"6.1\",\"zeta\":true}\n"
              "                }\n"
              "            }");
}

TEST(BatchFormat, ABatchOfOneWritesItsEventBetweenBracketsAndSpaces) {
    MParticleBatch context(120000, fixedIdentity());
    context.setUserId("user-1");
    context.setUserIp("203.0.113.9");
    // Not a real event: buildBatch copies the text as it is and does not look inside.
    const std::deque<std::string> events{"{\"e\":1}"};
    EXPECT_EQ(context.buildBatch(events.begin(), events.end()),
              "{\n"
              "            \"events\": [ {\"e\":1} ],\n"
              "            \"schema_version\": 2,\n"
              "            \"environment\": \"production\",\n"
              "            \"mp_deviceid\": \"machine-7\",\n"
              "            \"device_info\": {\n"
              "                \"platform\": \"Android\",\n"
              "                \"android_uuid\": \"machine-7\"\n"
              "            },\n"
              "            \"user_identities\": {\n"
              "                \"customer_id\": \"user-1\"\n"
              "            },\n"
              "            \"context\": {\n"
              "                \"data_plan\": {\n"
              "                    \"plan_id\": \"kestrane_v3\"\n"
              "                }\n"
              "            },\n"
              "            \"ip\": \"203.0.113.9\"\n"
              "            }");
}

// Names from the front end may hold anything JSON can carry; none of them may spoil the batch.
TEST(BatchFormat, EveryBatchOfQueuedEventsIsJsonWhateverTheNames) {
    MParticleBatch context(120000, fixedIdentity());
    context.setUserId("id \"quoted\"");
    MetricsEventQueue queue(context);
    // Quotes, a backslash and a line break each need escaping inside a JSON string; the last name
    // has characters beyond ASCII, which are written unescaped.
    const std::vector<std::string> names{"plain", "with \"quote\"", "back\\slash", "line\nbreak", "Grüße"};
    queue.addSessionEvent("session_start");
    for (const auto& name : names) {
        queue.addCustomEvent(name, {{"k", name}});
    }
    queue.addSoundHitEvent({"Bell \"1\"", "s1", "Bells", "c1", {"chat", "game"}}, 2);
    const auto& events = queue.events();
    // Five names, the session start before them and the sound hit after them: seven events.
    ASSERT_EQ(events.size(), names.size() + 2);
    // One event has no comma, three have commas between them, and the full size takes the whole
    // queue. json::parse throws on any misplaced comma or quote, which fails the test.
    for (std::size_t size : {std::size_t{1}, std::size_t{3}, events.size()}) {
        const json batch = json::parse(context.buildBatch(events.begin(), events.begin() + size));
        ASSERT_EQ(batch["events"].size(), size);
        EXPECT_EQ(batch["user_identities"]["customer_id"], "id \"quoted\"");
    }
    const json all = json::parse(context.buildBatch(events.begin(), events.end()));
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The session start is at index 0, so the custom events begin at 1.
        EXPECT_EQ(all["events"][i + 1]["data"]["event_name"], names[i]);
        EXPECT_EQ(all["events"][i + 1]["data"]["custom_attributes"]["k"], names[i]);
    }
    const json grouped = all["events"].back()["data"]["custom_attributes"];
    EXPECT_EQ(all["events"].back()["data"]["event_name"], "Sound Hit Grouped");
    // Compared with a string and not an array, since structured attributes are flattened to their
    // text.
    EXPECT_EQ(grouped["external_apps"], "[\"chat\",\"game\"]");
    EXPECT_EQ(grouped["number_sound_hits"], 2);
    EXPECT_EQ(grouped["active_audio_session"], true);
}

TEST(BatchFormat, SoundHitEventsCarryTheGroupMembersOnlyWhenGrouped) {
    MParticleBatch context(120000, fixedIdentity());
    MetricsEventQueue queue(context);
    queue.addSoundHitEvent({"Bell", "s1", "Bells", "c1", {"chat"}}, 0);
    // No external apps but a count above 0: the group attributes must still be present, with an
    // empty list and false.
    queue.addSoundHitEvent({"Bell", "s1", "Bells", "c1", {}}, 3);
    const auto attributes = [&](std::size_t i) {
        // A queued event is a complete JSON object, so it can be parsed without a batch around it.
        return json::parse(queue.events()[i])["data"]["custom_attributes"];
    };
    EXPECT_EQ(json::parse(queue.events()[0])["data"]["event_name"], "Sound Hit");
    EXPECT_FALSE(attributes(0).contains("number_sound_hits"));
    EXPECT_FALSE(attributes(0).contains("external_apps"));
    EXPECT_FALSE(attributes(0).contains("active_audio_session"));
    EXPECT_EQ(attributes(1)["external_apps"], "[]");
    EXPECT_EQ(attributes(1)["active_audio_session"], false);
}

TEST(BatchFormat, AnEventAsLargeAsTheLimitIsDiscardedAndOneByteLessIsQueued) {
    MParticleBatch probe(120000, fixedIdentity());
    // Measured rather than written down, so the test follows the template if its length changes.
    // The fixed clock gives the contexts below an event of the same size.
    const std::size_t sessionBytes = probe.buildSessionEvent("session_start").size();
    struct Case {
        std::size_t limit;
        std::size_t queued;
    };
    // The limit itself is already too large: an event of sessionBytes is refused at a limit of
    // sessionBytes and accepted at one byte more.
    for (const Case c : {Case{sessionBytes, 0}, Case{sessionBytes + 1, 1}}) {
        testing::DefaultLoggerLines log(spdlog::level::warn);
        MParticleBatch context(c.limit, fixedIdentity());
        MetricsEventQueue queue(context);
        queue.addSessionEvent("session_start");
        EXPECT_EQ(queue.events().size(), c.queued) << c.limit;
        // The emptiness test comes first because front() may not be called on an empty container,
        // and the accepted event logs no warning.
        const bool warned = !log.lines().empty() &&
                            log.lines().front() ==
                                fmt::format("warning|Event session_start discarded with size {}", sessionBytes);
        EXPECT_EQ(warned, c.queued == 0) << c.limit;
    }
}

TEST(BatchFormat, PropertiesThatAreNotUtf8AreRefusedAndNothingIsQueued) {
    MParticleBatch context(120000, fixedIdentity());
    MetricsEventQueue queue(context);
    // The bytes ff and fe never occur in UTF-8, and c3 alone is a lead byte without its second
    // byte. The first call fails while the attributes are dumped and the second while the name is
    // quoted, both before admit is reached.
    EXPECT_THROW(queue.addCustomEvent("Bad", {{"k", std::string("\xff\xfe")}}), json::type_error);
    EXPECT_THROW(queue.addCustomEvent(std::string("\xc3"), {}), json::type_error);
    EXPECT_TRUE(queue.events().empty());
}

TEST(BatchFormat, AFullQueueMakesRoomByDroppingTheOldestEvent) {
    MParticleBatch context(120000, fixedIdentity());
    MetricsEventQueue queue(context, 2);
    for (const char* name : {"first", "second", "third"}) {
        // The {} is a null JSON value here, which buildCustomEvent replaces with an empty object.
        queue.addCustomEvent(name, {});
    }
    // With room for two, adding "third" pushes out "first", and the remaining events keep their
    // order.
    ASSERT_EQ(queue.events().size(), 2u);
    EXPECT_EQ(json::parse(queue.events()[0])["data"]["event_name"], "second");
    EXPECT_EQ(json::parse(queue.events()[1])["data"]["event_name"], "third");
}

}  // namespace batch_format_test
}  // namespace kestrane

/*
 * Checks the small value types that identify messages, versions, channels and senders, mostly by
 * turning text into a value and back. Their ways of refusing input differ, and callers depend on
 * it: Uuid and MessageId fall back to nil, SemanticVersion and sourceTypeFromName return an empty
 * optional, and the name lookups return empty text for numbers without a name.
 */
#include "kestrane/bus/Channel.hpp"
#include "kestrane/bus/MessageId.hpp"
#include "kestrane/bus/SemanticVersion.hpp"
#include "kestrane/bus/SourceType.hpp"
#include "kestrane/bus/Uuid.hpp"

#include <gtest/gtest.h>

#include <set>

namespace kestrane::agents::bus {
namespace identity_types_test {

constexpr const char* kCanonical = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Two layouts are read, 32 digits in a row or dashes in the 8-4-4-4-12 grouping, and letter case
// may even vary between groups.
TEST(Uuid, TextIsReadInEitherCaseGroupedOrWithoutDashesAndWrittenLowerCaseWithDashes) {
    for (const char* text : {kCanonical, "0F8FAD5B-D9CB-469F-A165-70867728950E", "0f8fad5bd9cb469fa16570867728950e",
                             "0F8FAD5B-d9cb-469F-a165-70867728950E"}) {
        EXPECT_EQ(Uuid::fromText(text).toString(), kCanonical) << text;
    }
}

// Several of these hold the right 32 digits with dashes in other places, so dropping dashes and
// counting digits would wrongly accept them. The all-zero text is nil whether it is read or
// refused, so the result does not tell the two apart.
TEST(Uuid, AnyOtherTextIsNil) {
    for (const char* text :
         {"", "0f8fad5b-d9cb-469f-a165-70867728950", "0f8fad5b-d9cb-469f-a165-70867728950e0",
          "0f8fad5b-d9cb-469f-a165-70867728950g", "{0f8fad5b-d9cb-469f-a165-70867728950e}",
          "00000000-0000-0000-0000-000000000000", "0f-8fad5bd9cb469fa16570867728950e-",
          "--0f8fad5b-d9cb-469f-a165-70867728950e", "0f8fad5bd-9cb-469f-a165-70867728950e",
          "0f8fad5b-d9cb-469f-a165-70867728950e ", "0-f-8-f-a-d-5-b-d-9-c-b-4-6-9-f-a165-70867728950e"}) {
        EXPECT_TRUE(Uuid::fromText(text).isNil()) << text;
    }
}

TEST(Uuid, GeneratedValuesAreValidAndDistinct) {
    std::set<Uuid> seen;
    for (int index = 0; index < 100; ++index) {
        const Uuid uuid = Uuid::generate();
        EXPECT_FALSE(uuid.isNil());
        // A generated value has to survive its own text form, and the set then shows that 100
        // draws gave no duplicate.
        EXPECT_EQ(Uuid::fromText(uuid.toString()), uuid);
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(MessageId, KeepsTheTextOfAUuidAsWrittenAndNothingElse) {
    for (const char* text : {kCanonical, "0F8FAD5B-D9CB-469F-A165-70867728950E", "0f8fad5bd9cb469fa16570867728950e"}) {
        const auto id = MessageId::fromText(text);
        // text() returns the spelling that came in, while uuid() leads to the one canonical form,
        // so two ids with different text can name the same UUID.
        EXPECT_EQ(id.text(), text);
        EXPECT_EQ(id.uuid().toString(), kCanonical);
    }
    // Text that is no UUID is dropped altogether: text() then gives the nil UUID, so a stray line
    // break, as in the second one, does not live on in the id.
    for (const char* text : {"0-f-8-f-a-d-5-b-d-9-c-b-4-6-9-f-a165-70867728950e", "request-17\n", ""}) {
        const auto id = MessageId::fromText(text);
        EXPECT_TRUE(id.isNil()) << text;
        EXPECT_EQ(id.text(), "00000000-0000-0000-0000-000000000000") << text;
    }
    const auto made = MessageId::generate();
    EXPECT_EQ(made.text(), made.uuid().toString());
}

TEST(SemanticVersion, DefaultIsZeroOneZero) { EXPECT_EQ(SemanticVersion{}.toString(), "0.1.0"); }

TEST(SemanticVersion, AcceptedTextsRoundTrip) {
    // Each number goes up to 255, and a pre-release may come without a number: "1.2.3-alpha" must
    // not come back with one added.
    for (const char* text :
         {"0.0.0", "0.13.1", "0.7.37", "255.255.255", "1.2.3-beta.4", "1.2.3-alpha", "1.2.3-rc.255"}) {
        const auto version = SemanticVersion::parse(text);
        // Ends the test on a refusal, because the next line dereferences the optional.
        ASSERT_TRUE(version) << text;
        EXPECT_EQ(version->toString(), text);
    }
    const auto beta = SemanticVersion::parse("1.2.3-beta.4");
    EXPECT_EQ(*beta, (SemanticVersion{1, 2, 3, PreReleaseKind::Beta, 4}));
}

TEST(SemanticVersion, RefusedTexts) {
    // The whole text has to match: 256 is out of range in any position tried, a dash or dot needs
    // something after it, and trailing characters such as a space or the x in "beta.4x" are not
    // ignored.
    for (const char* text : {"", "1.2", "1.2.", "256.0.0", "1.2.256", "1.2.3-", "1.2.3-gamma", "1.2.3-beta.",
                             "1.2.3-beta.256", "1.2.3.4", "-1.2.3", "1.2.3 ", "a.b.c", "1.2.3-beta.4x"}) {
        EXPECT_FALSE(SemanticVersion::parse(text)) << text;
    }
}

TEST(Channel, NamesInValueOrderAndEmptyAboveTheLast) {
    EXPECT_EQ(channelName(0), "Undefined");
    EXPECT_EQ(channelName(toNumber(Channel::Commands)), "Commands");
    // 8 is the last channel with a name; 9 gives empty text instead of an error.
    EXPECT_EQ(channelName(8), "Stats");
    EXPECT_EQ(channelName(9), "");
}

TEST(SourceType, NamesMatchExactly) {
    EXPECT_EQ(sourceTypeFromName("AudioAgent"), SourceType::AudioAgent);
    EXPECT_EQ(sourceTypeFromName("FeatureFlagsAgent"), SourceType::FeatureFlagsAgent);
    EXPECT_EQ(sourceTypeFromName("audioagent"), std::nullopt);
    EXPECT_EQ(sourceTypeFromName(""), std::nullopt);
    // Covers the values 0 to 11. One without a name would give "", which reads back as nullopt and
    // so fails here; a type numbered 12 or more is covered only once this bound is raised.
    for (int value = 0; value < 12; ++value) {
        const auto type = static_cast<SourceType>(value);
        EXPECT_EQ(sourceTypeFromName(sourceTypeName(type)), type);
    }
    EXPECT_EQ(sourceTypeName(static_cast<SourceType>(200)), "");
}

}  // namespace identity_types_test
}  // namespace kestrane::agents::bus

/*
 * Checks the default-microphone and visibility functions against a real sound server that each
 * test starts for itself. A call's outcome is judged from several sides: the message it threw,
 * caught by failureOf(), the state the server is left in, and in the failure cases the crash
 * report found in the captured log. The log capture has to exist before the call whose report it
 * counts.
 */
#include "SoundServerRig.hpp"
#include "BusTestSupport.hpp"
#include "kestrane/services/vad/DefaultAudioEndpoints.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace kestrane {
namespace default_audio_endpoints_test {

using ::testing::HasSubstr;
using vadtest::SoundServerRig;

// The message a call threw, or nothing.
std::optional<std::string> failureOf(const std::function<void()>& call) {
    // Only std::runtime_error, the type checkEndpointStep throws, counts as an expected failure;
    // another exception passes through and fails the test.
    try {
        call();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return std::nullopt;
}

TEST(DefaultAudioEndpoints, ReadsTheServersDefaultSourceForBothRoles) {
    SoundServerRig server;
    // The server has a single default source, so both roles have to give the same id.
    const auto ids = getDefaultMicrophone();
    EXPECT_EQ(ids.communicationsId, SoundServerRig::userMicrophone);
    EXPECT_EQ(ids.multimediaId, SoundServerRig::userMicrophone);

    server.addVirtualMicrophone();
    server.setDefaultSource(SoundServerRig::virtualSource());
    EXPECT_EQ(getDefaultMicrophone().multimediaId, SoundServerRig::virtualSource());
}

struct RestoreCase {
    // Also becomes the test's name in GoogleTest, so it has to be made of letters and digits,
    // without spaces.
    const char* name;
    DefaultMicrophoneIds ids;
    std::optional<std::string> failure;  // what the call throws
    // The server's default once the call is over, which also shows how far a failed call got.
    std::string defaultAfter;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as raw bytes.
void PrintTo(const RestoreCase& restore, std::ostream* out) { *out << restore.name; }

class DefaultDeviceRestore : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(DefaultDeviceRestore, SetsEachRoleInTurnAndStopsAtTheFirstItCannot) {
    SoundServerRig server;
    server.addVirtualMicrophone();
    // Starting from the virtual microphone makes a call that does nothing visible: with usermic
    // already the default, the first case would pass without any change.
    server.setDefaultSource(SoundServerRig::virtualSource());
    bustest::LogCapture log;

    EXPECT_EQ(failureOf([] { setDefaultDevice(GetParam().ids); }), GetParam().failure);
    EXPECT_EQ(server.defaultSource(), GetParam().defaultAfter);
    if (GetParam().failure) {
        // Exactly one report, because the call stops at the first role that fails and does not go
        // on to the second.
        EXPECT_EQ(log.count("Crash-report event: VAD - set device as default: " + *GetParam().failure), 1U);
    }
}

const std::string kVirtual(audioagent::VirtualAudioDevice::sourceName);

// Error code 5 is PA_ERR_NOENTITY. Communications is set before multimedia, on the same server
// default, so {"speakers.monitor", "usermic"} passes through the monitor and ends at usermic. With
// {"speakers.monitor", "unplugged"} the first step succeeds and the second fails; nothing is
// rolled back, so speakers.monitor stays the default.
INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultDeviceRestore,
    ::testing::Values(
        RestoreCase{"TheStartsDefault", {"usermic", "usermic"}, std::nullopt, "usermic"},
        RestoreCase{"EmptyIdsOfAFailedReading", {"", ""},
                    "Failed to set default communications device (error code '5')", kVirtual},
        RestoreCase{"ASourceThatWentAway", {"unplugged", "unplugged"},
                    "Failed to set default communications device (error code '5')", kVirtual},
        RestoreCase{"MultimediaLast", {"speakers.monitor", "usermic"}, std::nullopt, "usermic"},
        RestoreCase{"MultimediaGoneAfterCommunications", {"speakers.monitor", "unplugged"},
                    "Failed to set default multimedia device (error code '5')", "speakers.monitor"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DefaultAudioEndpoints, MakesTheVirtualMicrophoneTheDefaultOnlyWhenItIsThere) {
    SoundServerRig server;
    bustest::LogCapture log;
    EXPECT_EQ(failureOf(setVirtualDeviceAsDefault),
              "Failed to set VAD as default communications device (error code '5')");
    EXPECT_EQ(server.defaultSource(), SoundServerRig::userMicrophone);
    EXPECT_EQ(log.count("Crash-report event: VAD - set as default: Failed to set VAD as default communications"), 1U);

    // The sink's monitor carries the virtual microphone's name too, but is not it.
    server.addVirtualSink();
    EXPECT_TRUE(failureOf(setVirtualDeviceAsDefault));
    // The sink is still loaded from the step before, so only the source is added;
    // addVirtualMicrophone() would load a second sink.
    server.addVirtualSource(SoundServerRig::virtualSink() + ".monitor");
    EXPECT_EQ(failureOf(setVirtualDeviceAsDefault), std::nullopt);
    EXPECT_EQ(server.defaultSource(), SoundServerRig::virtualSource());
}

// Says which of the two virtual endpoints exist before the call, and what the call then throws.
struct VisibilityCase {
    const char* name;
    bool withSink;
    bool withSource;
    std::optional<std::string> failure;
};

void PrintTo(const VisibilityCase& visibility, std::ostream* out) { *out << visibility.name; }

class VirtualEndpointVisibility : public ::testing::TestWithParam<VisibilityCase> {};

TEST_P(VirtualEndpointVisibility, FindsBothEndpointsAndChangesNothingElse) {
    SoundServerRig server;
    if (GetParam().withSink)
        server.addVirtualSink();
    // A remapped source needs an existing master, so without the virtual sink it is built on the
    // monitor of the speakers.
    if (GetParam().withSource)
        server.addVirtualSource(GetParam().withSink ? SoundServerRig::virtualSink() + ".monitor" : "speakers.monitor");
    bustest::LogCapture log;

    for (const bool visible : {false, true}) {
        SCOPED_TRACE(visible ? "show" : "hide");
        EXPECT_EQ(failureOf([visible] { setVirtualDeviceVisibility(visible); }), GetParam().failure);
        // The log covers both passes, but the flag is part of the text: hiding reports "toggle
        // visibility: false: ..." and showing "toggle visibility: true: ...", so each is counted
        // once.
        if (GetParam().failure) {
            EXPECT_EQ(log.count(fmt::format("Crash-report event: VAD - toggle visibility: {}: {}", visible,
                                            *GetParam().failure)),
                      1U);
        }
        EXPECT_EQ(server.defaultSource(), SoundServerRig::userMicrophone);
        // Hiding must leave the source on the server: it is still listed after the first pass if
        // it was there before.
        EXPECT_EQ(server.hasSource(SoundServerRig::virtualSource()), GetParam().withSource);
    }
}

// The input is looked up before the output. With neither there, the message therefore names the
// input; the output is named only when the source exists and the sink does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, VirtualEndpointVisibility,
    ::testing::Values(VisibilityCase{"BothThere", true, true, std::nullopt},
                      VisibilityCase{"NeitherThere", false, false,
                                     "Failed to set input device visibility (error code '5')"},
                      VisibilityCase{"OnlyTheSink", true, false,
                                     "Failed to set input device visibility (error code '5')"},
                      VisibilityCase{"OnlyTheSource", false, true,
                                     "Failed to set output device visibility (error code '5')"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DefaultAudioEndpoints, WithoutASoundServerEveryFunctionFailsAtTheConnection) {
    SoundServerRig server;
    // True although no virtual microphone was added: the running server is enough, and stopping it
    // turns the answer to false.
    EXPECT_TRUE(isVirtualAudioDriverInstalled());
    server.pulse.stop();

    EXPECT_FALSE(isVirtualAudioDriverInstalled());
    const std::function<void()> calls[] = {
        [] { getDefaultMicrophone(); },
        [] { setDefaultDevice({"usermic", "usermic"}); },
        [] { setVirtualDeviceAsDefault(); },
        [] { setVirtualDeviceVisibility(false); },
    };
    for (const auto& call : calls) {
        const auto failure = failureOf(call);
        // Ends the test here when a call did not throw, since the next line reads the message.
        // That line leaves the code open and checks only that the connection was the step that
        // failed.
        ASSERT_TRUE(failure);
        EXPECT_THAT(*failure, HasSubstr("Failed to connect to the sound server (error code '"));
    }
}

}  // namespace default_audio_endpoints_test
}  // namespace kestrane

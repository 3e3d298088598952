#include "QtTestLoop.hpp"
#include "kestrane/services/permissions/DeviceAuthServiceChecker.hpp"
#include "kestrane/testing/PrivatePulseAudio.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

namespace kestrane {
namespace {

using permissions::MicrophoneAccess;

// Asks the checker and waits for its one answer.
std::string askChecker(DeviceAuthServiceChecker& checker) {
    std::vector<std::string> answers;
    const auto connection = QObject::connect(&checker, &DeviceAuthServiceChecker::microphoneAuthStatus,
                                             [&](std::string_view status) { answers.emplace_back(status); });
    checker.checkMicrophoneAuthStatus();
    EXPECT_TRUE(kittest::processEventsUntil([&] { return !answers.empty(); }));
    QObject::disconnect(connection);
    return answers.empty() ? "<none>" : answers.front();
}

TEST(MicrophonePermission, StatusTextsOfEveryOutcome) {
    const std::vector<std::pair<MicrophoneAccess, std::string>> cases{
        {MicrophoneAccess::kOpened, "AuthorizationOk"},
        {MicrophoneAccess::kRefused, "AuthorizationRejected"},
        {MicrophoneAccess::kNoMicrophone, "AuthorizationDenied"},
        {MicrophoneAccess::kNoSoundServer, "AuthorizationDenied"},
    };
    for (const auto& [access, text] : cases) {
        EXPECT_EQ(permissions::microphoneStatusText(access), text);
        DeviceAuthServiceChecker checker(nullptr, [access = access] { return access; });
        EXPECT_EQ(askChecker(checker), text);
    }
}

TEST(MicrophonePermission, AsksTheSoundServerAnewEachTime) {
    testing::PrivatePulseAudio pulse({"speakers"});
    ASSERT_EQ(pulse.pactl({"set-default-source", "speakers.monitor"}), 0);
    DeviceAuthServiceChecker checker;
    EXPECT_EQ(askChecker(checker), "AuthorizationOk");
    pulse.stop();
    EXPECT_EQ(askChecker(checker), "AuthorizationDenied") << "no sound server";
    pulse.restart();
    EXPECT_EQ(askChecker(checker), "AuthorizationOk");
}

TEST(MicrophonePermission, ASoundServerWithoutASourceHasNoMicrophone) {
    testing::PrivatePulseAudio pulse;
    const int sink = pulse.loadNullSink("speakers");
    DeviceAuthServiceChecker checker(nullptr, [] {
        const MicrophoneAccess access = permissions::probeMicrophoneAccess();
        EXPECT_NE(access, MicrophoneAccess::kNoSoundServer);
        return access;
    });
    EXPECT_EQ(askChecker(checker), "AuthorizationOk");
    pulse.unloadModule(sink);
    EXPECT_EQ(askChecker(checker), "AuthorizationDenied");
}

// A front end that asks on every settings view: the calls made while the sound server is slow are answered by
// one more question after it, and no thread is left behind per call.
TEST(MicrophonePermission, CallsWhileAQuestionIsOutShareOneThreadAndOneMoreQuestion) {
    kittest::qtApplication();
    std::mutex mutex;
    std::condition_variable changed;
    int probes = 0;
    bool released = false;
    DeviceAuthServiceChecker checker(nullptr, [&] {
        std::unique_lock lock(mutex);
        ++probes;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        return MicrophoneAccess::kOpened;
    });
    std::vector<std::string> answers;
    QObject::connect(&checker, &DeviceAuthServiceChecker::microphoneAuthStatus,
                     [&](std::string_view status) { answers.emplace_back(status); });
    const auto threads = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator());
    };
    checker.checkMicrophoneAuthStatus();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return probes == 1; }));
    }
    const auto threadsWhileAsking = threads();
    for (int call = 0; call < 300; ++call)
        checker.checkMicrophoneAuthStatus();
    EXPECT_EQ(threads(), threadsWhileAsking);
    {
        const std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    ASSERT_TRUE(kittest::processEventsUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(probes, 2);
    EXPECT_EQ(answers, (std::vector<std::string>{"AuthorizationOk", "AuthorizationOk"}));
    // A call after that asks again.
    EXPECT_EQ(askChecker(checker), "AuthorizationOk");
    EXPECT_EQ(probes, 3);
}

TEST(MicrophonePermission, AccessibilityIsAlwaysGranted) {
    DeviceAuthServiceChecker checker;
    std::vector<bool> answers;
    QObject::connect(&checker, &DeviceAuthServiceChecker::accessibilityAuthStatus,
                     [&](bool granted) { answers.push_back(granted); });
    checker.checkAccessibilityAuthStatus();
    EXPECT_EQ(answers, std::vector<bool>{true});
}

}  // namespace
}  // namespace kestrane

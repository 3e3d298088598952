// The bus on ipc:// endpoints in the user's private runtime folder: the default addresses, the folder's
// own checks, and a process that may not enter the folder cannot join.
#include "BrokerThread.hpp"
#include "BusTestSupport.hpp"
#include "kestrane/services/runtime/RuntimeFolder.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrane {
namespace {

using namespace std::chrono_literals;

// Sets one environment variable for the life of the object.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name))
            previous_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (previous_)
            ::setenv(name_, previous_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> previous_;
};

TEST(RuntimeFolder, IsMadePrivateAndRefusedWhenOthersMayEnter) {
    ScratchFolder runtime;
    ScopedVariable xdg("XDG_RUNTIME_DIR", runtime.path().string());
    ::unsetenv("KESTRANE_BROKER_PUB_ADDRESS");
    const auto folder = privateRuntimeFolder();
    EXPECT_EQ(folder, runtime.path() / "kestrane");
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    const auto addresses = configuredBusAddresses();
    EXPECT_EQ(addresses.publish, "ipc://" + (folder / "bus-pub").string());
    EXPECT_EQ(addresses.subscribe, "ipc://" + (folder / "bus-sub").string());

    for (const mode_t open : {0750, 0705, 0777}) {
        ::chmod(folder.c_str(), open);
        EXPECT_THROW(privateRuntimeFolder(), std::runtime_error) << std::oct << open;
    }
    ::chmod(folder.c_str(), 0700);
}

TEST(RuntimeFolder, TcpAddressesFromTheEnvironmentWin) {
    ScopedVariable publish("KESTRANE_BROKER_PUB_ADDRESS", "tcp://127.0.0.1:5");
    ScopedVariable subscribe("KESTRANE_BROKER_SUB_ADDRESS", "tcp://127.0.0.1:6");
    const auto addresses = configuredBusAddresses();
    EXPECT_EQ(addresses.publish, "tcp://127.0.0.1:5");
    EXPECT_EQ(addresses.subscribe, "tcp://127.0.0.1:6");
}

constexpr const char* kJoinPublish = "KESTRANE_TEST_JOIN_PUBLISH";
constexpr const char* kJoinSubscribe = "KESTRANE_TEST_JOIN_SUBSCRIBE";

// Runs in a fresh copy of this program (the bus library's process-wide ZeroMQ context does not survive a
// fork): the exit status says whether the broker answered a handshake.
TEST(JoinAttempt, FromThisProcess) {
    const char* publish = std::getenv(kJoinPublish);
    const char* subscribe = std::getenv(kJoinSubscribe);
    if (publish == nullptr || subscribe == nullptr)
        GTEST_SKIP() << "run by AProcessThatMayNotEnterTheFolderCannotJoinTheBus only";
    std::atomic<bool> joined{false};
    {
        bustest::Participant participant(
            {publish, subscribe},
            bustest::participantConfig(agents::bus::SourceType::DemoAgent, [&](std::uint32_t) { joined = true; }));
        participant.start();
        bustest::eventually([&] { return joined.load(); }, 3s);
    }
    std::_Exit(joined ? 0 : 1);
}

// Exit status of this program's JoinAttempt run as another user when `asNobody`: 0 when the broker answered.
int handshakeFromChild(const bustest::BusAddresses& addresses, bool asNobody) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (asNobody && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        ::setenv(kJoinPublish, addresses.publish.c_str(), 1);
        ::setenv(kJoinSubscribe, addresses.subscribe.c_str(), 1);
        char filter[] = "--gtest_filter=JoinAttempt.FromThisProcess";
        char program[] = "/proc/self/exe";
        char* arguments[] = {program, filter, nullptr};
        ::execv(program, arguments);
        ::_exit(4);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RuntimeFolder, AProcessThatMayNotEnterTheFolderCannotJoinTheBus) {
    if (::getuid() != 0)
        GTEST_SKIP() << "switching to another user needs root";
    ScratchFolder runtime;
    ::chmod(runtime.path().c_str(), 0755);
    ScopedVariable xdg("XDG_RUNTIME_DIR", runtime.path().string());
    ::unsetenv("KESTRANE_BROKER_PUB_ADDRESS");
    const auto bus = configuredBusAddresses();
    const bustest::BusAddresses addresses{bus.publish, bus.subscribe};
    bustest::BrokerThread broker(addresses);
    EXPECT_EQ(handshakeFromChild(addresses, false), 0) << "the owner joins";
    EXPECT_EQ(handshakeFromChild(addresses, true), 1) << "another user joined";
}

}  // namespace
}  // namespace kestrane

#include "PlainListener.hpp"
#include "kestrane/desktop/AppActionReplies.hpp"
#include "kestrane/services/busclient/IBusService.hpp"
#include "kestrane/services/input/IInputListener.hpp"
#include "kestrane/testing/DefaultLoggerLines.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <QCoreApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace kestrane {
namespace app_action_replies_test {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class KeyBindsSwitch final : public IBusService {
public:
    bool isKeyBindsEnabled() const override { return keyBinds; }
    bool sendMessage(json, std::uint32_t) override { return true; }
    void onSendToRendeval(rendeval::Message) override {}
    bool keyBinds = false;
};

class KeyboardListener final : public IInputListener {
public:
    void start() override { ++starts; }
    void stop() override {}
    bool isListening() const override { return starts > 0 && canListen; }
    int toUnicode(int keyCode) override { return keyCode; }
    int starts = 0;
    // False for a desktop without X11, where starting leaves the listener stopped.
    bool canListen = true;
};

// A port nothing listens on: bound once by the system's choice, then let go.
std::uint16_t closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The Discord client's local RPC interface: keeps every request it answers.
class StandInDiscord {
public:
    StandInDiscord() {
        server_.Post("/rpc", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            response.set_content(R"({"cmd":"SET_CERTIFIED_DEVICES","data":null,"evt":null})", "application/json");
        });
        port_ = static_cast<std::uint16_t>(server_.bind_to_any_port("127.0.0.1"));
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // A stop before the server runs does nothing, and the join would then wait for ever.
        while (!server_.is_running()) {
            std::this_thread::yield();
        }
    }
    ~StandInDiscord() {
        server_.stop();
        thread_.join();
    }
    std::uint16_t port() const { return port_; }
    std::vector<httplib::Request> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    httplib::Server server_;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<httplib::Request> requests_;
};

class AppActionRepliesTest : public ::testing::Test {
protected:
    AppActionReplies make(AppActionReplies::Discord discord = {}) {
        return AppActionReplies([this](rendeval::Message message) { sent.push_back(message.payload.dump()); }, bus,
                                keyboard, std::move(discord));
    }

    int argc = 1;
    char name[16] = "replies-test";
    char* argv[2] = {name, nullptr};
    QCoreApplication application{argc, argv};
    KeyBindsSwitch bus;
    KeyboardListener keyboard;
    std::vector<std::string> sent;
};

TEST_F(AppActionRepliesTest, TheAccessibilityPermissionStartsTheKeyboardListenerOnlyWithKeyBindsOnAndTellsWhenItCannotListen) {
    struct Case {
        bool status;
        bool keyBinds;
        bool canListen;
        int starts;
        std::vector<std::string> sent;
    };
    const std::string disabled = R"({"object":{"enabled":false},"type":"GetAccessibilityAuthStatus"})";
    for (const auto& [status, keyBinds, canListen, starts, expected] :
         std::vector<Case>{{true, true, true, 1, {}},
                           {true, true, false, 1, {disabled}},
                           {true, false, true, 0, {disabled}},
                           {false, true, true, 0, {disabled}}}) {
        SCOPED_TRACE(::testing::Message() << "status " << status << ", key binds " << keyBinds << ", can listen "
                                          << canListen);
        keyboard.starts = 0;
        keyboard.canListen = canListen;
        sent.clear();
        bus.keyBinds = keyBinds;
        make().onAccessibilityAuthStatus(status);
        EXPECT_EQ(keyboard.starts, starts);
        EXPECT_EQ(sent, expected);
    }
}

TEST_F(AppActionRepliesTest, TheMicrophoneStatusAndTheWindowsMaximizedStateReachTheFrontEnd) {
    auto replies = make();
    replies.onMicrophoneAuthStatus("");
    replies.onMicrophoneAuthStatus("AuthorizationOk");
    replies.onWindowsMaximizeStatusChanged(true);
    replies.onWindowsMaximizeStatusChanged(false);
    EXPECT_THAT(sent, ElementsAre(R"({"object":{"type":""},"type":"GetMicrophoneAuthStatus"})",
                                  R"({"object":{"type":"AuthorizationOk"},"type":"GetMicrophoneAuthStatus"})",
                                  R"({"object":{"isMaximized":true},"type":"WindowsMaximizeStatusChanged"})",
                                  R"({"object":{"isMaximized":false},"type":"WindowsMaximizeStatusChanged"})"));
}

TEST_F(AppActionRepliesTest, TheVirtualMicrophoneIsCertifiedAtTheFirstPortDiscordAnswersOn) {
    StandInDiscord discord;
    StandInDiscord later;
    testing::DefaultLoggerLines log(spdlog::level::debug);
    const std::uint16_t first = closedPort();
    const std::uint16_t second = closedPort();
    make({{first, second, discord.port(), later.port()}}).onSetDiscordDevice();

    EXPECT_THAT(sent, ElementsAre(R"({"object":{},"type":"SetDiscordCertifiedDevice"})"));
    EXPECT_THAT(later.requests(), IsEmpty());
    const auto requests = discord.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].get_param_value("v"), "1");
    const std::string clientId = requests[0].get_param_value("client_id");
    EXPECT_EQ(clientId.size(), 19U);
    EXPECT_EQ(clientId.find_first_not_of("0123456789"), std::string::npos) << clientId;
    const auto body = nlohmann::ordered_json::parse(requests[0].body);
    EXPECT_EQ(body["cmd"], "SET_CERTIFIED_DEVICES");
    EXPECT_EQ(body["nonce"].get<std::string>().size(), 36U);
    EXPECT_EQ(body["args"]["devices"].dump(),
              R"([{"type":"audioinput","id":"Kestrane Microphone",)"
              R"("vendor":{"name":"Kestrane","url":"https://www.kestrane.net/"},)"
              R"("model":{"name":"Microphone","url":"https://www.kestrane.net/"},"related":[],)"
              R"("echo_cancellation":true,"noise_suppression":false,"automatic_gain_control":true,)"
              R"("hardware_mute":true}])");
    const auto lines = log.lines();
    const auto checked = [&](std::uint16_t port) {
        return std::count(lines.begin(), lines.end(), "debug|Checking Discord port " + std::to_string(port));
    };
    EXPECT_EQ(checked(first) + checked(second) + checked(discord.port()), 3);
    EXPECT_EQ(checked(later.port()), 0);
}

// A minimal system has no transfer program, and a proxy the user's environment names cannot reach the loopback
// address: neither stands between the program and Discord.
TEST_F(AppActionRepliesTest, DiscordIsAskedWithoutAnyTransferProgramAndPastTheEnvironmentsProxy) {
    StandInDiscord discord;
    ScratchFolder nothing;
    const std::string path = std::getenv("PATH");
    ::setenv("PATH", nothing.path().c_str(), 1);
    ::setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(closedPort())).c_str(), 1);
    ::setenv("HTTP_PROXY", ::getenv("http_proxy"), 1);
    make({{discord.port()}}).onSetDiscordDevice();
    ::setenv("PATH", path.c_str(), 1);
    ::unsetenv("http_proxy");
    ::unsetenv("HTTP_PROXY");
    EXPECT_THAT(sent, ElementsAre(R"({"object":{},"type":"SetDiscordCertifiedDevice"})"));
    EXPECT_EQ(discord.requests().size(), 1U);
}

// A port that takes the connection and never answers: the user is told to start Discord, and the log says what
// really failed there.
TEST_F(AppActionRepliesTest, WithoutDiscordTheFrontEndIsToldToStartItAndTheLogSaysWhatFailedOnEachPort) {
    const std::string failure = R"({"error":{"description":"Unable to contact Discord, make sure that Discord app )"
                                R"(is running"},"type":"SetDiscordCertifiedDevice"})";
    cdsa::testing::PlainListener silent;
    const std::uint16_t closed = closedPort();
    testing::DefaultLoggerLines log(spdlog::level::debug);
    make({{closed, static_cast<std::uint16_t>(silent.port())}, 200}).onSetDiscordDevice();
    EXPECT_THAT(sent, ElementsAre(failure));
    EXPECT_THAT(log.lines(), ::testing::IsSupersetOf(
                                 {"debug|Nothing listens on Discord port " + std::to_string(closed),
                                  "warning|Discord port " + std::to_string(silent.port()) +
                                      " took the connection but did not answer: Timeout was reached",
                                  std::string("error|Unable to contact Discord")}));
}

}  // namespace app_action_replies_test
}  // namespace kestrane

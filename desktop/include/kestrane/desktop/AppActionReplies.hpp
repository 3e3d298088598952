#pragma once

#include "kestrane/rendeval/Message.hpp"

#include <QObject>

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace kestrane {

class IBusService;
class IInputListener;

// The application's answers to the front end about itself: the accessibility and microphone permissions,
// the main window's maximized state, and the virtual microphone's registration as a certified device of
// the Discord client. Runs on the main thread; the registration blocks it while Discord is asked (over the
// loopback address, with the project's own HTTP client).
class AppActionReplies : public QObject {
    Q_OBJECT
public:
    using Send = std::function<void(rendeval::Message)>;

    // Where the Discord client's local RPC interface may listen, asked in this order, and how long each port
    // has to answer.
    struct Discord {
        std::vector<std::uint16_t> ports;
        long timeoutMs = 1000;
    };
    static Discord discordClient();

    AppActionReplies(Send send, const IBusService& bus, IInputListener& keyboard, Discord discord = discordClient());

public slots:
    // With the permission and key binds switched on, the keyboard listener starts and nothing is answered.
    void onAccessibilityAuthStatus(bool status);
    void onMicrophoneAuthStatus(std::string_view status);
    void onWindowsMaximizeStatusChanged(bool isMaximized);
    void onSetDiscordDevice();

private:
    bool discordAnswersOn(std::uint16_t port) const;

    Send send_;
    const IBusService& bus_;
    IInputListener& keyboard_;
    Discord discord_;
};

}  // namespace kestrane

#pragma once

#include "kestrane/services/permissions/MicrophoneAccess.hpp"

#include <QObject>

#include <functional>
#include <mutex>
#include <string_view>
#include <thread>

namespace kestrane {

// Answers the front end's question whether the microphone may be used, by asking the sound server anew on each
// call (away from the caller's thread, since a sound server may be slow to answer), and the key-binds service's
// question about the accessibility permission, which the application always has. One thread asks at a time:
// calls while it asks are answered together by one more question after it.
class DeviceAuthServiceChecker : public QObject {
    Q_OBJECT
public:
    using Probe = std::function<permissions::MicrophoneAccess()>;

    explicit DeviceAuthServiceChecker(QObject* parent = nullptr, Probe probe = permissions::probeMicrophoneAccess);
    // Waits for the checks still asking the sound server.
    ~DeviceAuthServiceChecker() override;

public slots:
    void checkMicrophoneAuthStatus();
    void checkAccessibilityAuthStatus();

signals:
    void microphoneAuthStatus(std::string_view status);
    void accessibilityAuthStatus(bool status);

private:
    // The checking thread's body: asks, answers, and asks again while calls came meanwhile.
    void runChecks();

    Probe probe_;
    std::mutex mutex_;
    std::thread check_;
    bool checking_ = false;
    bool askAgain_ = false;
};

}  // namespace kestrane

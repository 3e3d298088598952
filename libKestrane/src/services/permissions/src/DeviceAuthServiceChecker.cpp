#include "kestrane/services/permissions/DeviceAuthServiceChecker.hpp"

#include "kestrane/services/rest/QueuedCall.hpp"

#include <utility>

namespace kestrane {

DeviceAuthServiceChecker::DeviceAuthServiceChecker(QObject* parent, Probe probe)
    : QObject(parent), probe_(std::move(probe)) {}

DeviceAuthServiceChecker::~DeviceAuthServiceChecker() {
    std::thread check;
    {
        const std::lock_guard lock(mutex_);
        askAgain_ = false;
        check.swap(check_);
    }
    if (check.joinable())
        check.join();
}

void DeviceAuthServiceChecker::checkMicrophoneAuthStatus() {
    const std::lock_guard lock(mutex_);
    if (checking_) {
        askAgain_ = true;
        return;
    }
    checking_ = true;
    // A thread that is not checking has ended its work, so the join is at once.
    if (check_.joinable())
        check_.join();
    check_ = std::thread([this] { runChecks(); });
}

void DeviceAuthServiceChecker::runChecks() {
    for (;;) {
        const std::string_view status = permissions::microphoneStatusText(probe_());
        // The destructor joins this thread before the object goes, and Qt drops what is still queued then.
        rest::queueOnThreadOf(this, [this, status] { emit microphoneAuthStatus(status); });
        const std::lock_guard lock(mutex_);
        if (!std::exchange(askAgain_, false)) {
            checking_ = false;
            return;
        }
    }
}

void DeviceAuthServiceChecker::checkAccessibilityAuthStatus() { emit accessibilityAuthStatus(true); }

}  // namespace kestrane

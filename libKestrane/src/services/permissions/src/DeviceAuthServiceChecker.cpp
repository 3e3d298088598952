#include "kestrane/services/permissions/DeviceAuthServiceChecker.hpp"

#include "kestrane/services/rest/QueuedCall.hpp"

namespace kestrane {

DeviceAuthServiceChecker::DeviceAuthServiceChecker(QObject* parent, Probe probe)
    : QObject(parent), probe_(std::move(probe)) {}

DeviceAuthServiceChecker::~DeviceAuthServiceChecker() {
    std::vector<std::thread> checks;
    {
        const std::lock_guard lock(mutex_);
        checks.swap(checks_);
    }
    for (std::thread& check : checks) {
        check.join();
    }
}

void DeviceAuthServiceChecker::checkMicrophoneAuthStatus() {
    const std::lock_guard lock(mutex_);
    checks_.emplace_back([this] {
        const std::string_view status = permissions::microphoneStatusText(probe_());
        // The destructor joins this thread before the object goes, and Qt drops what is still queued then.
        rest::queueOnThreadOf(this, [this, status] { emit microphoneAuthStatus(status); });
    });
}

void DeviceAuthServiceChecker::checkAccessibilityAuthStatus() { emit accessibilityAuthStatus(true); }

}  // namespace kestrane

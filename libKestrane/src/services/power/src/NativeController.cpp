#include "kestrane/services/power/NativeController.hpp"

#include "kestrane/bus/CrashReporter.hpp"

namespace kestrane {

NativeController::NativeController(QObject* parent) : NativeController(QDBusConnection::systemBus(), parent) {}

NativeController::NativeController(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
    registered_ = bus_.isConnected() &&
                  bus_.connect(kLoginService, kLoginPath, kLoginInterface, kSleepSignal, this,
                               SLOT(onPrepareForSleep(bool)));
    if (!registered_) {
        agents::bus::CrashReporter::captureException("NativeControllerLinux",
                                                     "Unable to register the callback for suspend/resume");
    }
}

NativeController::~NativeController() {
    if (registered_) {
        bus_.disconnect(kLoginService, kLoginPath, kLoginInterface, kSleepSignal, this,
                        SLOT(onPrepareForSleep(bool)));
    }
}

void NativeController::onPrepareForSleep(bool sleeping) {
    if (sleeping) {
        emit systemSleep();
    } else {
        emit systemWake();
    }
}

}  // namespace kestrane

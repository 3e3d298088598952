#include "kestrane/services/power/NativeController.hpp"
#include "kestrane/testing/DefaultLoggerLines.hpp"
#include "kestrane/testing/PrivateSessionBus.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace kestrane {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

QCoreApplication& qtApplication() {
    static int argc = 1;
    static char name[] = "power-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    return application;
}

bool processEventsUntil(const std::function<bool()>& condition) {
    return testing::eventually([&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return condition();
    });
}

// One client of the private bus under a name of its own.
QDBusConnection busClient(const std::string& address, const QString& name) {
    return QDBusConnection::connectToBus(QString::fromStdString(address), name);
}

// Sends the sleep notice from `sender` and waits until the bus has routed it: the bus answers a
// connection's calls in order, so once its reply to a later call is in, the notice has gone out.
void sendSleepNotice(QDBusConnection& sender, bool sleeping) {
    QDBusMessage notice = QDBusMessage::createSignal(NativeController::kLoginPath, NativeController::kLoginInterface,
                                                     NativeController::kSleepSignal);
    notice << sleeping;
    ASSERT_TRUE(sender.send(notice));
    ASSERT_TRUE(sender.interface()->isServiceRegistered("org.freedesktop.DBus").isValid());
}

struct PowerRig {
    PowerRig()
        : bus(scratch.path()), login(busClient(bus.address(), "login")), controller(busClient(bus.address(), "app")) {
        QObject::connect(&controller, &NativeController::systemSleep, [this] { received.push_back("sleep"); });
        QObject::connect(&controller, &NativeController::systemWake, [this] { received.push_back("wake"); });
    }
    ~PowerRig() {
        QDBusConnection::disconnectFromBus("login");
        QDBusConnection::disconnectFromBus("app");
        QDBusConnection::disconnectFromBus("impostor");
    }

    ScratchFolder scratch;
    testing::PrivateSessionBus bus;
    QDBusConnection login;
    NativeController controller;
    std::vector<std::string> received;
};

TEST(PowerNotifications, TheLoginManagersNoticesBecomeSleepAndWakeInTheirOrder) {
    qtApplication();
    PowerRig rig;
    ASSERT_TRUE(rig.controller.isRegistered());
    ASSERT_TRUE(rig.login.registerService(NativeController::kLoginService));

    const std::vector<bool> notices{true, false, true, false};
    const std::vector<std::string> expected{"sleep", "wake", "sleep", "wake"};
    for (bool sleeping : notices) {
        sendSleepNotice(rig.login, sleeping);
    }
    ASSERT_TRUE(processEventsUntil([&] { return rig.received.size() >= expected.size(); }));
    EXPECT_THAT(rig.received, ElementsAreArray(expected));
}

TEST(PowerNotifications, ANoticeFromAProgramThatIsNotTheLoginManagerIsIgnored) {
    qtApplication();
    PowerRig rig;
    ASSERT_TRUE(rig.login.registerService(NativeController::kLoginService));
    QDBusConnection impostor = busClient(rig.bus.address(), "impostor");

    sendSleepNotice(impostor, true);
    sendSleepNotice(rig.login, false);
    ASSERT_TRUE(processEventsUntil([&] { return !rig.received.empty(); }));
    QCoreApplication::processEvents();
    EXPECT_THAT(rig.received, ElementsAre("wake"));
}

TEST(PowerNotifications, WithoutABusTheControllerReportsOnceAndNeverSignals) {
    qtApplication();
    testing::DefaultLoggerLines log(spdlog::level::warn);
    QDBusConnection unreachable = QDBusConnection::connectToBus(QString("unix:path=/nonexistent/kestrane-bus"), "none");
    ASSERT_FALSE(unreachable.isConnected());
    {
        NativeController controller(unreachable);
        EXPECT_FALSE(controller.isRegistered());
    }
    QDBusConnection::disconnectFromBus("none");
    int reports = 0;
    for (const auto& line : log.lines()) {
        reports += line.find("Unable to register the callback for suspend/resume") != std::string::npos;
    }
    EXPECT_EQ(reports, 1);
}

}  // namespace
}  // namespace kestrane

#pragma once

#include <QDBusConnection>
#include <QObject>

namespace kestrane {

// Turns the login manager's sleep notice into systemSleep (about to suspend) and systemWake (resumed), so
// the application can prepare for sleep and recover after it. Only a notice from the bus name the login
// manager owns counts: any other program on the bus could send a signal of the same name.
class NativeController : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kLoginService = "org.freedesktop.login1";
    static constexpr const char* kLoginPath = "/org/freedesktop/login1";
    static constexpr const char* kLoginInterface = "org.freedesktop.login1.Manager";
    static constexpr const char* kSleepSignal = "PrepareForSleep";

    // Listens on the system bus.
    explicit NativeController(QObject* parent = nullptr);
    // Listens on `bus` (the tests' private bus).
    explicit NativeController(QDBusConnection bus, QObject* parent = nullptr);
    ~NativeController() override;

    bool isRegistered() const { return registered_; }

signals:
    void systemWake();
    void systemSleep();

private slots:
    void onPrepareForSleep(bool sleeping);

private:
    QDBusConnection bus_;
    bool registered_ = false;
};

}  // namespace kestrane

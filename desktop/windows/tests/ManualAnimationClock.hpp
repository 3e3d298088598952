#pragma once

#include <QAbstractAnimation>
#include <QCoreApplication>

#include <chrono>

namespace kestrane::testing {

// Drives every Qt animation of the program from a clock the test moves, so animated values are checked at
// exact moments instead of being raced. Installed for its lifetime.
class ManualAnimationClock : public QAnimationDriver {
public:
    ManualAnimationClock() { install(); }
    ~ManualAnimationClock() override { uninstall(); }

    qint64 elapsed() const override { return now_; }

    // Moves the clock on in small ticks, letting queued work (animations started on the way) run between.
    void advanceBy(std::chrono::milliseconds span) {
        for (qint64 left = span.count(); left > 0; left -= kTick) {
            QCoreApplication::processEvents();
            now_ += std::min<qint64>(kTick, left);
            advance();
        }
        QCoreApplication::processEvents();
    }

protected:
    void start() override {
        now_ = 0;
        QAnimationDriver::start();
    }

private:
    static constexpr qint64 kTick = 1;
    qint64 now_ = 0;
};

}  // namespace kestrane::testing

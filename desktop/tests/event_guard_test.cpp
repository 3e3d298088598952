// An exception escaping while the application delivers an event is reported once and the program goes on.
#include "kestrane/desktop/KestraneApp.hpp"
#include "kestrane/services/errors/BaseException.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QEvent>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <cstdlib>

namespace kestrane {
namespace event_guard_test {

using ::testing::ElementsAre;
using ::testing::StartsWith;

// Throws from its event handler what the test asks for.
class Thrower : public QObject {
public:
    std::function<void()> onEvent;
    int delivered = 0;

    bool event(QEvent* event) override {
        // Other types go to the base class, and this matters for the queued slot below: Qt
        // delivers that call as a meta-call event, which QObject::event turns into the slot's
        // invocation. Such deliveries don't add to the count.
        if (event->type() != QEvent::User)
            return QObject::event(event);
        // Counted before the handler runs, so a delivery that throws still counts.
        ++delivered;
        onEvent();
        return true;
    }
};

TEST(KestraneApp, AnExceptionFromAnEventHandlerOrASlotIsOneCrashEventAndDeliveryGoesOn) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt keeps references to argc and argv, so these locals are declared before the application
    // and outlive it.
    int argc = 1;
    char name[] = "Kestrane";
    char* argv[] = {name, nullptr};
    KestraneApp application(argc, argv, false, std::nullopt);

    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(32);
    // Only level and message are kept, with no time or thread, so the captured lines can be
    // compared as text.
    sink->set_pattern("%l|%v");
    const auto previous = spdlog::default_logger();
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("guard", sink));

    Thrower receiver;
    receiver.onEvent = [] {
        throw except::MalformedMessageException(except::ErrorCode::MalformedBusMessage, "no flag");
    };
    // The queue takes ownership of the event. Delivery happens inside processEvents on this
    // thread, so each throw is over before the handler is replaced.
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    // An int has no what(), so the report can only name its type.
    receiver.onEvent = [] { throw 7; };
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    // A quiet delivery after two throwing ones brings the count to 3 and adds no log line.
    receiver.onEvent = [] {};
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    // A slot reached through a queued connection runs inside an event delivery too.
    QObject sender;
    int slotCalls = 0;
    QObject::connect(
        &sender, &QObject::objectNameChanged, &receiver,
        [&] {
            ++slotCalls;
            throw except::ControlApiException(except::ErrorCode::ControlApiWebSocketServerListen, "port taken");
        },
        Qt::QueuedConnection);
    // The signal is emitted only when the name changes, hence two different names. Both calls are
    // queued before either runs, so the second is already waiting when the first throws.
    sender.setObjectName("first");
    sender.setObjectName("second");
    QCoreApplication::processEvents();
    spdlog::set_default_logger(previous);

    EXPECT_EQ(receiver.delivered, 3);
    EXPECT_EQ(slotCalls, 2) << "the second emission was delivered after the first threw";
    // Four throws, two events and two slot calls, give eight lines: a crash-report warning and
    // then an error for each.
    EXPECT_THAT(sink->last_formatted(),
                ElementsAre(StartsWith("warning|Crash-report event: [\"KestraneApp\"]: MalformedMessageException: "
                                       "kestrane::except::MalformedMessageException:"),
                            StartsWith("error|[\"KestraneApp\"]: MalformedMessageException - "),
                            "warning|Crash-report event: [\"KestraneApp\"]: Unhandled exception: Unknown exception of "
                            "type 'int'\n",
                            "error|[\"KestraneApp\"]: Unhandled exception - Unknown exception of type 'int'\n",
                            StartsWith("warning|Crash-report event: [\"KestraneApp\"]: ControlApiException: "),
                            StartsWith("error|[\"KestraneApp\"]: ControlApiException - "),
                            StartsWith("warning|Crash-report event: [\"KestraneApp\"]: ControlApiException: "),
                            StartsWith("error|[\"KestraneApp\"]: ControlApiException - ")));
}

}  // namespace event_guard_test
}  // namespace kestrane

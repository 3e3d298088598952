// On the quit event the application hides the virtual microphone's endpoints before it quits.
#include "BusTestSupport.hpp"
#include "kestrane/desktop/KestraneApp.hpp"
#include "kestrane/testing/PrivatePulseAudio.hpp"

#include <gtest/gtest.h>

#include <QTimer>

#include <cstdlib>

namespace kestrane {
namespace quit_event_test {

TEST(KestraneApp, QuittingHidesTheVirtualEndpoints) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // A server without the virtual microphone: hiding reports the missing source, which shows it was tried.
    testing::PrivatePulseAudio pulse;
    int argc = 1;
    char name[] = "Kestrane";
    char* argv[] = {name, nullptr};
    KestraneApp application(argc, argv, false, std::nullopt);
    bustest::LogCapture log;

    QTimer::singleShot(0, &application, &QCoreApplication::quit);
    EXPECT_EQ(application.exec(), 0);
    EXPECT_EQ(log.count("Crash-report event: VAD - toggle visibility: false: Failed to set input device visibility"),
              1U);
}

}  // namespace quit_event_test
}  // namespace kestrane

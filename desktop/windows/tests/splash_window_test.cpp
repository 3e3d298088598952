// The splash window: its status lines, the bar's progress rules, its picture on screen and its fade-out.
#include "ManualAnimationClock.hpp"
#include "kestrane/testing/Eventually.hpp"
#include "kestrane/testing/VirtualDisplay.hpp"
#include "kestrane/windows/SplashMessages.hpp"
#include "kestrane/windows/SplashScreenWindow.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <vector>

namespace kestrane {
namespace splash_window_test {

using namespace std::chrono_literals;
using ::testing::ElementsAreArray;
using ::testing::FloatNear;

// The start index handed to SplashMessages and the lines it must then give. The length of the list
// also decides how many lines are drawn.
struct MessageCase {
    int startIndex;
    std::vector<QString> expected;
};

class SplashMessageSequence : public ::testing::TestWithParam<MessageCase> {};

TEST_P(SplashMessageSequence, TwoOpenersThenTheTableFromTheEntryAfterTheStartWrappingAtItsEnd) {
    SplashMessages messages(GetParam().startIndex);
    std::vector<QString> given;
    for (std::size_t count = 0; count < GetParam().expected.size(); ++count)
        given.push_back(messages.next());
    EXPECT_THAT(given, ElementsAreArray(GetParam().expected));
}

// The cases imply a table of 14 entries. Start 0 goes on with entry 1, and start 13 wraps to (13 +
// 1) % 14 = 0, "Procrastinating". Start 5 draws 15 lines after the openers, a full round from
// entry 6 back to entry 6.
INSTANTIATE_TEST_SUITE_P(
    StartIndices, SplashMessageSequence,
    ::testing::Values(
        MessageCase{0, {"Warming up", "Firing up the engine", "Optimizing meme sounds", "Rebooting the robot"}},
        MessageCase{12,
                    {"Warming up", "Firing up the engine", "Cracking our knuckles", "Procrastinating",
                     "Optimizing meme sounds"}},
        MessageCase{13, {"Warming up", "Firing up the engine", "Procrastinating", "Optimizing meme sounds"}},
        MessageCase{5,
                    {"Warming up", "Firing up the engine", "Practicing our scales", "Flying in the drone",
                     "Whistling some fine tunes", "Coughing up phlegm", "Humming mindless songs",
                     "Looking out the window", "Petting an invisible cat", "Cracking our knuckles",
                     "Procrastinating", "Optimizing meme sounds", "Rebooting the robot", "Summoning the titan",
                     "Feeding the chipmunks", "Scraping out earwax", "Practicing our scales"}}));

// The index is random, so many draws are needed for a value outside the table to have a fair
// chance of showing up.
TEST(SplashMessages, TheRandomStartIndexIsAlwaysAnEntryOfTheTable) {
    for (int draw = 0; draw < 2000; ++draw) {
        const int index = SplashMessages::randomStartIndex();
        ASSERT_GE(index, 0);
        ASSERT_LT(index, static_cast<int>(SplashMessages::kRotating.size()));
    }
}

// True when `next` is the line the shared sequence gives after `previous`.
bool follows(const QString& previous, const QString& next) {
    const auto& table = SplashMessages::kRotating;
    if (previous == "Warming up")
        return next == "Firing up the engine";
    // Gives the position of the text in the table, or the table's size when it is not there.
    const auto inTable = [&](const QString& text) {
        return std::find(table.begin(), table.end(), text.toStdString()) - table.begin();
    };
    // The start index is random, so after the second opener any entry of the table is right.
    if (previous == "Firing up the engine")
        return inTable(next) < static_cast<long>(table.size());
    // An unknown line has the table's size as its index and fails the first test. From the last
    // entry, 13, the next is 14 % 14 = 0.
    const auto index = inTable(previous);
    return index < static_cast<long>(table.size()) &&
           next.toStdString() == table[static_cast<std::size_t>(index + 1) % table.size()];
}

// The sequence belongs to the whole process, so the first line seen here may come from anywhere in
// it. The test therefore checks only that each line rightly follows the one before.
TEST(SplashScreenWindow, ItsStatusLineMovesOnThroughTheSharedSequenceByItself) {
    SplashScreenWindow splash;
    std::vector<QString> seen{splash.message()};
    for (int change = 0; change < 2; ++change) {
        // A line lasts 1.8 s; the bound is generous for a loaded machine.
        ASSERT_TRUE(testing::eventually(
            [&] {
                // The window's timer fires only while events are processed, so the condition has
                // to run them itself.
                QCoreApplication::processEvents();
                return splash.message() != seen.back();
            },
            30s));
        seen.push_back(splash.message());
    }
    EXPECT_TRUE(follows(seen[0], seen[1])) << seen[0].toStdString() << " -> " << seen[1].toStdString();
    EXPECT_TRUE(follows(seen[1], seen[2])) << seen[1].toStdString() << " -> " << seen[2].toStdString();
}

// One step of a progress case: report `report` (unless negative), let `span` pass, expect `shown`.
struct ProgressStep {
    float report;
    std::chrono::milliseconds span;
    float shown;
};

struct ProgressCase {
    const char* name;
    std::vector<ProgressStep> steps;
};

class SplashProgress : public ::testing::TestWithParam<ProgressCase> {};

// Negative, so it cannot be mistaken for a real report. A report of 0 is a real one and sets the
// bar creeping.
constexpr float kNoReport = -1;

TEST_P(SplashProgress, TheBarFollowsReportsAndCreeps) {
    // Made before the window, so that it drives the animations from their start, and destroyed
    // after it.
    testing::ManualAnimationClock clock;
    SplashScreenWindow splash;
    for (std::size_t index = 0; index < GetParam().steps.size(); ++index) {
        const auto& step = GetParam().steps[index];
        if (step.report != kNoReport)
            splash.setProgress(step.report);
        clock.advanceBy(step.span);
        // Within a millisecond of the moment: the first tick of the clock only starts Qt's animation timer.
        EXPECT_THAT(splash.progress(), FloatNear(step.shown, 0.01F)) << "step " << index;
    }
}

// The easing curve is symmetric, so 280 of 560 ms towards 0.5 shows 0.25. In the last case the
// report of 0 takes one step from 0 to 0, and 11 creeps of 0.04 then give 0.44; 13 more give 24 *
// 0.04 = 0.96. Rounding may leave the 25th creep just short of 1, and 560 + 260 ms leave room for
// one more short step.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplashProgress,
    ::testing::Values(
        ProgressCase{"EmptyUntilTheFirstReport", {{kNoReport, 3000ms, 0.0F}}},
        ProgressCase{"AReportAnimatesOver560msThenTheBarCreepsBy004",
                     {{0.1F, 560ms, 0.1F}, {0.3F, 560ms, 0.3F}, {kNoReport, 560ms, 0.34F}, {kNoReport, 560ms, 0.38F}}},
        ProgressCase{"AReportHalfwayThereIsOnTheWay", {{0.5F, 280ms, 0.25F}, {kNoReport, 280ms, 0.5F}}},
        ProgressCase{"ALowerReportMovesTheBarBack", {{0.5F, 560ms, 0.5F}, {0.2F, 560ms, 0.2F}}},
        ProgressCase{"AReportAboveOneRunsTo1In260msAndNothingMovesItAgain",
                     {{0.2F, 560ms, 0.2F}, {5.0F, 260ms, 1.0F}, {0.1F, 560ms, 1.0F}, {kNoReport, 2000ms, 1.0F}}},
        ProgressCase{"FromZeroItCreepsToFullIn25Steps",
                     {{0.0F, 560ms * 12, 0.44F}, {kNoReport, 560ms * 13, 0.96F}, {kNoReport, 560ms + 260ms, 1.0F},
                      {kNoReport, 3000ms, 1.0F}}}),
    [](const auto& info) { return std::string(info.param.name); });

QColor pixelAt(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

TEST(SplashScreenWindow, OnScreenItShowsItsPictureTheStatusLineAndAFullBar) {
    testing::ManualAnimationClock clock;
    SplashScreenWindow splash;
    // The run to 1 takes 260 ms, so after 300 ms on the test's clock the bar is full and stays
    // still for the picture.
    splash.setProgress(1.0F);
    clock.advanceBy(300ms);
    splash.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&splash, 20000));
    QImage shot;
    // The server shows the window once it has been painted; wait for the bar's colour to be on screen.
    ASSERT_TRUE(testing::eventually(
        [&] {
            QCoreApplication::processEvents();
            const auto origin = splash.mapToGlobal(QPoint(0, 0));
            // Window id 0 grabs from the screen itself, so the shot holds what is really displayed
            // and not a fresh rendering of the widget.
            shot = splash.screen()->grabWindow(0, origin.x(), origin.y(), splash.width(), splash.height()).toImage();
            // The width is tested first because a failed grab gives an empty image with no pixels
            // to read.
            return shot.width() == 366 && pixelAt(shot, 300, 101) == QColor(0x00, 0xFF, 0xF6);
        },
        30s));
    EXPECT_EQ(pixelAt(shot, 165, 101), QColor(0x00, 0xFF, 0xF6)) << "the bar starts at x = 160";
    // The full bar covers x from 160 to 320, so 300 lies inside it and 330 outside.
    EXPECT_NE(pixelAt(shot, 330, 101), QColor(0x00, 0xFF, 0xF6)) << "and is 160 pixels long";
    // The picture's glyph on the left, its dark ground elsewhere.
    EXPECT_EQ(pixelAt(shot, 46, 86), QColor(0x00, 0xFF, 0xF6));
    EXPECT_LT(pixelAt(shot, 10, 160).lightness(), 60);
    // The status line: light grey strokes above the baseline at (160, 84), none below the bar.
    int textPixels = 0;
    // The text colour has a lightness of about 175 and the ground stays under 60, so a limit of
    // 120 separates them. The strokes are counted and not compared, since their exact shape
    // depends on font rendering.
    for (int y = 60; y <= 84; ++y)
        for (int x = 160; x < 366; ++x)
            textPixels += pixelAt(shot, x, y).lightness() > 120 ? 1 : 0;
    EXPECT_GT(textPixels, 40);
    int below = 0;
    // Starts at 110 to stay clear of the bar, which occupies y from 100 to 102.
    for (int y = 110; y < 172; ++y)
        for (int x = 160; x < 366; ++x)
            below += pixelAt(shot, x, y).lightness() > 120 ? 1 : 0;
    EXPECT_EQ(below, 0);
}

// No manual clock here: the delay of 600 ms and the fade of 380 ms pass in real time, about a
// second, well within the bound of the wait.
TEST(SplashScreenWindow, FadingOutEndsHiddenAndTransparentWithOneFinishedSignal) {
    SplashScreenWindow splash;
    splash.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&splash, 20000));
    QSignalSpy finished(&splash, &SplashScreenWindow::finishedFadingOut);
    splash.fadeOutLater();
    // No events have been processed since the call, so the delay cannot have ended yet.
    EXPECT_TRUE(splash.isVisible()) << "the fade waits 600 ms first";
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(splash.isVisible());
    // The end value of the fade reaches the window before the animation reports its finish.
    EXPECT_DOUBLE_EQ(splash.windowOpacity(), 0.0);
}

}  // namespace splash_window_test
}  // namespace kestrane

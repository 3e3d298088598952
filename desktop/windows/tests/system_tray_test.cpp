// The tray icon: its menu after each offer, the requests its entries and clicks make, and its picture.
#include "kestrane/testing/VirtualDisplay.hpp"
#include "kestrane/windows/SystemTray.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QPalette>
#include <QSignalSpy>

#include <functional>
#include <vector>

namespace kestrane {
namespace system_tray_test {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Holds one tray and a spy on each of its four signals. Every test gets a fresh set, so the counts
// start at zero.
class TrayTest : public ::testing::Test {
protected:
    // The search starts at the owner because SystemTray gives the icon its own parent, which makes
    // the icon a sibling of the tray and not its child.
    QSystemTrayIcon& icon() { return *owner.findChild<QSystemTrayIcon*>(); }

    // The menu as texts, a separator as "-".
    std::vector<QString> menuTexts() {
        std::vector<QString> texts;
        // Both window entries are in the menu all the time and only their visibility changes, so
        // hidden ones must be left out here.
        for (QAction* action : icon().contextMenu()->actions())
            if (action->isVisible())
                texts.push_back(action->isSeparator() ? QStringLiteral("-") : action->text());
        return texts;
    }

    // Finds hidden entries too, and gives nullptr when no entry has the text.
    QAction* entry(const QString& text) {
        for (QAction* action : icon().contextMenu()->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }

    // Declared first and so destroyed last: the tray deletes its icon while the icon's parent
    // still exists.
    QObject owner;
    SystemTray tray{&owner};
    QSignalSpy exits{&tray, &SystemTray::exit};
    QSignalSpy shows{&tray, &SystemTray::show};
    QSignalSpy hides{&tray, &SystemTray::hide};
    QSignalSpy toggles{&tray, &SystemTray::toggle};

    // In the order exit, show, hide, toggle, so {0, 0, 1, 0} means one request to hide.
    std::vector<int> counts() const { return {int(exits.count()), int(shows.count()), int(hides.count()), int(toggles.count())}; }
};

TEST_F(TrayTest, StartsInvisibleOfferingToHideTheWindow) {
    EXPECT_FALSE(icon().isVisible());
    EXPECT_THAT(menuTexts(), ElementsAre("Hide Window", "-", "Exit"));
    EXPECT_FALSE(icon().icon().isNull()) << "the picture is among the built-in resources";
}

// Offers made one after another on a new tray, and the visible menu expected after the last of
// them.
struct OfferCase {
    std::vector<std::function<void(SystemTray&)>> offers;
    std::vector<QString> menu;
};

class TrayOffers : public TrayTest, public ::testing::WithParamInterface<OfferCase> {};

TEST_P(TrayOffers, TheMenuHoldsTheLastOfferedEntryASeparatorAndExit) {
    for (const auto& offer : GetParam().offers)
        offer(tray);
    EXPECT_THAT(menuTexts(), ElementsAreArray(GetParam().menu));
}

const auto offerShow = [](SystemTray& tray) { tray.offerShowWindow(); };
const auto offerHide = [](SystemTray& tray) { tray.offerHideWindow(); };

// The repeated offers show that an entry offered twice still appears once.
INSTANTIATE_TEST_SUITE_P(
    Sequences, TrayOffers,
    ::testing::Values(OfferCase{{offerShow}, {"Show Window", "-", "Exit"}},
                      OfferCase{{offerShow, offerShow}, {"Show Window", "-", "Exit"}},
                      OfferCase{{offerShow, offerHide}, {"Hide Window", "-", "Exit"}},
                      OfferCase{{offerHide, offerHide, offerShow}, {"Show Window", "-", "Exit"}}));

// The counts add up over the test, so each step must raise its own signal by one and leave the
// others as they were.
TEST_F(TrayTest, EachEntryAsksForItsOwnRequestOnce) {
    entry("Hide Window")->trigger();
    EXPECT_THAT(counts(), ElementsAre(0, 0, 1, 0));
    tray.offerShowWindow();
    entry("Show Window")->trigger();
    EXPECT_THAT(counts(), ElementsAre(0, 1, 1, 0));
    entry("Exit")->trigger();
    EXPECT_THAT(counts(), ElementsAre(1, 1, 1, 0));
}

TEST_F(TrayTest, OnlyADoubleClickOnTheIconAsksToToggle) {
    // The icon's signal is emitted directly, so no real click or tray host is needed.
    for (const auto reason : {QSystemTrayIcon::Trigger, QSystemTrayIcon::Context, QSystemTrayIcon::MiddleClick,
                              QSystemTrayIcon::Unknown})
        emit icon().activated(reason);
    EXPECT_THAT(counts(), ElementsAre(0, 0, 0, 0));
    emit icon().activated(QSystemTrayIcon::DoubleClick);
    EXPECT_THAT(counts(), ElementsAre(0, 0, 0, 1));
}

// Without a tray host on the display the icon cannot appear, yet it keeps the visibility asked for.
TEST_F(TrayTest, VisibilityFollowsTheRequestEvenWithoutATrayHost) {
    // A precondition of the test: on a display with a tray host this line fails.
    EXPECT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    tray.setVisible(true);
    EXPECT_TRUE(icon().isVisible());
    tray.setVisible(false);
    EXPECT_FALSE(icon().isVisible());
}

// Both trays share the owner, so it has two icons until the second tray is deleted; the one left
// is the fixture's.
TEST_F(TrayTest, DestroyingTheTrayTakesItsIconAlong) {
    auto* another = new SystemTray(&owner);
    EXPECT_EQ(owner.findChildren<QSystemTrayIcon*>().size(), 2);
    delete another;
    EXPECT_EQ(owner.findChildren<QSystemTrayIcon*>().size(), 1);
}

// Sets only the two colours that iconResourceFor compares.
QPalette paletteOf(QColor window, QColor text) {
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    return palette;
}

TEST(TrayPicture, TheDarkPictureSuitsLightSurroundingsAndTheWhiteOneDarkOnes) {
    // A window lightness of 239 over text at 0 counts as light, while 43 under text at 255 counts
    // as dark.
    EXPECT_EQ(SystemTray::iconResourceFor(paletteOf(QColor("#efefef"), Qt::black)),
              ":/icons/MenuIconsWhite/Neutral_Inverted.png");
    EXPECT_EQ(SystemTray::iconResourceFor(paletteOf(QColor("#2b2b2b"), Qt::white)), ":/icons/MenuIconsWhite/Neutral.png");
    // A path that names no loadable picture would give a null pixmap, so this ties both answers to
    // real resources.
    for (const char* resource : {":/icons/MenuIconsWhite/Neutral_Inverted.png", ":/icons/MenuIconsWhite/Neutral.png"})
        EXPECT_FALSE(QIcon(resource).pixmap(32, 32).isNull()) << resource;
}

}  // namespace system_tray_test
}  // namespace kestrane

// What the tray's requests do to the main window, and the entry the tray offers afterwards, for each state
// of the application and the window.
#include "kestrane/desktop/TrayWindowControl.hpp"
#include "kestrane/testing/VirtualDisplay.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>

namespace kestrane {
namespace {

// With None the control is never given the window; the widget still exists but stays hidden.
enum class Window { Shown, Minimised, Hidden, None };
enum class Request { Show, Hide, Toggle, StateChange };

struct ControlCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    Qt::ApplicationState state;
    Window window;
    Request request;
    // The control asks for the window by signal and does not show it itself, so ShowHiddenAsks
    // expects a request and a window that is still hidden.
    bool showAsked;
    bool visibleAfter;
    const char* offered;
};

class TrayRequests : public ::testing::TestWithParam<ControlCase> {};

// The texts of the menu's entries the user sees, a separator as "-".
std::vector<QString> shownEntries(QObject& owner) {
    std::vector<QString> texts;
    for (QAction* action : owner.findChild<QSystemTrayIcon*>()->contextMenu()->actions())
        if (action->isVisible())
            texts.push_back(action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

TEST_P(TrayRequests, ActOnTheWindowOnlyWhenItIsInFrontOrNot) {
    const auto& test = GetParam();
    // Declared first, so it is destroyed after the tray and the control that were given it;
    // shownEntries finds the tray icon among its children.
    QObject owner;
    SystemTray tray(&owner);
    TrayWindowControl control(tray, &owner);
    QWidget window;
    if (test.window != Window::None)
        control.setMainWindow(&window);
    if (test.window == Window::Shown)
        window.show();
    if (test.window == Window::Minimised)
        window.showMinimized();
    // The state is handed to the control directly, so a case can name one without the real
    // application having to enter it.
    control.onApplicationStateChanged(test.state);
    // A change of state is seen against the other entry, so the offer it makes shows.
    if (test.request == Request::StateChange)
        std::string(test.offered) == "Show Window" ? tray.offerHideWindow() : tray.offerShowWindow();

    // Attached after the set-up, so it counts only what the request itself causes.
    QSignalSpy showAsked(&control, &TrayWindowControl::showMainWindowRequested);
    switch (test.request) {
    case Request::Show: emit tray.show(); break;
    case Request::Hide: emit tray.hide(); break;
    case Request::Toggle: emit tray.toggle(); break;
    // Repeats the state given above. In ActiveWithWindowInFrontOffersHide the menu was just
    // switched to "Show Window", and the repeated active state has to bring back "Hide Window".
    case Request::StateChange: control.onApplicationStateChanged(test.state); break;
    }

    EXPECT_EQ(showAsked.count(), test.showAsked ? 1 : 0);
    // Qt counts a minimised window as visible, so the minimised cases expect true here.
    EXPECT_EQ(window.isVisible(), test.visibleAfter);
    EXPECT_EQ(shownEntries(owner).front(), test.offered);
    // The count stays at three whichever entry is offered, so showing one and hiding the other
    // have to go together.
    EXPECT_EQ(shownEntries(owner).size(), 3u);
}

// A hidden window, then one in front: each time the menu opens it offers what fits the window as it is.
TEST(TrayMenu, OffersTheEntryForTheWindowAsItIsWhenItOpens) {
    QObject owner;
    SystemTray tray(&owner);
    TrayWindowControl control(tray, &owner);
    QWidget window;
    control.setMainWindow(&window);
    // The state stays active from here on. Later only the window's visibility changes, so the
    // entry can be right only if it is worked out anew at each aboutToShow.
    control.onApplicationStateChanged(Qt::ApplicationActive);
    QMenu* menu = owner.findChild<QSystemTrayIcon*>()->contextMenu();
    emit menu->aboutToShow();
    EXPECT_EQ(shownEntries(owner).front(), "Show Window");
    window.show();
    emit menu->aboutToShow();
    EXPECT_EQ(shownEntries(owner).front(), "Hide Window");
    window.hide();
    emit menu->aboutToShow();
    EXPECT_EQ(shownEntries(owner).front(), "Show Window");
}

constexpr auto kActive = Qt::ApplicationActive;
constexpr auto kInactive = Qt::ApplicationInactive;

// In front means that the application is active and the window is shown and not minimised. Show
// asks only when that does not hold, Hide acts only when it does. The entry offered afterwards
// follows the request even if nothing was done: HideInactiveDoesNothing leaves the window visible
// and still offers "Show Window".
INSTANTIATE_TEST_SUITE_P(
    Cases, TrayRequests,
    ::testing::Values(
        ControlCase{"ShowInFrontDoesNothing", kActive, Window::Shown, Request::Show, false, true, "Hide Window"},
        ControlCase{"ShowHiddenAsks", kActive, Window::Hidden, Request::Show, true, false, "Hide Window"},
        ControlCase{"ShowMinimisedAsks", kActive, Window::Minimised, Request::Show, true, true, "Hide Window"},
        ControlCase{"ShowInactiveAsks", kInactive, Window::Shown, Request::Show, true, true, "Hide Window"},
        ControlCase{"ShowWithoutWindowAsks", kActive, Window::None, Request::Show, true, false, "Hide Window"},
        ControlCase{"HideInFrontHides", kActive, Window::Shown, Request::Hide, false, false, "Show Window"},
        ControlCase{"HideInactiveDoesNothing", kInactive, Window::Shown, Request::Hide, false, true, "Show Window"},
        ControlCase{"HideMinimisedDoesNothing", kActive, Window::Minimised, Request::Hide, false, true, "Show Window"},
        ControlCase{"ToggleInFrontHides", kActive, Window::Shown, Request::Toggle, false, false, "Show Window"},
        ControlCase{"ToggleHiddenShows", kActive, Window::Hidden, Request::Toggle, true, false, "Hide Window"},
        ControlCase{"ActiveWithWindowInFrontOffersHide", kActive, Window::Shown, Request::StateChange, false, true,
                    "Hide Window"},
        ControlCase{"InactiveOffersShow", kInactive, Window::Shown, Request::StateChange, false, true, "Show Window"},
        ControlCase{"ActiveMinimisedOffersShow", kActive, Window::Minimised, Request::StateChange, false, true,
                    "Show Window"},
        ControlCase{"ActiveHiddenOffersShow", kActive, Window::Hidden, Request::StateChange, false, false,
                    "Show Window"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrane

/*
 * Turns the tray's show, hide and toggle signals into actions on the main window, and keeps the
 * tray entry offering the opposite of the window's present state. Hiding is done here, while
 * showing is only requested by a signal.
 */
#include "kestrane/desktop/TrayWindowControl.hpp"

#include <QGuiApplication>

namespace kestrane {

TrayWindowControl::TrayWindowControl(SystemTray& tray, QObject* parent)
    : QObject(parent), tray_(tray), state_(QGuiApplication::applicationState()) {
    connect(&tray_, &SystemTray::show, this, &TrayWindowControl::show);
    connect(&tray_, &SystemTray::hide, this, &TrayWindowControl::hide);
    connect(&tray_, &SystemTray::toggle, this, &TrayWindowControl::toggle);
    // Worked out again as the menu opens, since the window can be minimized without this class
    // being told.
    connect(&tray_, &SystemTray::menuAboutToShow, this, &TrayWindowControl::offerForWindow);
}

void TrayWindowControl::setMainWindow(QWidget* window) {
    window_ = window;
    offerForWindow();
}

void TrayWindowControl::offerForWindow() {
    if (windowInFront())
        tray_.offerHideWindow();
    else
        tray_.offerShowWindow();
}

bool TrayWindowControl::windowInFront() const {
    // A visible window of an inactive application is not in front, so toggle shows it instead of
    // hiding it.
    return state_ == Qt::ApplicationActive && window_ && window_->isVisible() && !window_->isMinimized();
}

void TrayWindowControl::show() {
    if (windowInFront())
        return;
    emit showMainWindowRequested();
    tray_.offerHideWindow();
}

void TrayWindowControl::hide() {
    if (!windowInFront())
        return;
    // The check above also proves that window_ is set.
    window_->hide();
    tray_.offerShowWindow();
}

void TrayWindowControl::toggle() {
    if (windowInFront())
        hide();
    else
        show();
}

void TrayWindowControl::onApplicationStateChanged(Qt::ApplicationState state) {
    state_ = state;
    offerForWindow();
}

}  // namespace kestrane

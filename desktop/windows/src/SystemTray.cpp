#include "kestrane/windows/SystemTray.hpp"

#include "kestrane/windows/TrayIconRepeatPress.hpp"

#include <QGuiApplication>
#include <QPalette>

namespace kestrane {

QString SystemTray::iconResourceFor(const QPalette& palette) {
    // Light surroundings draw dark text on a light window; the theme setting itself is not portable.
    const bool light = palette.color(QPalette::Window).lightness() > palette.color(QPalette::WindowText).lightness();
    return light ? QStringLiteral(":/icons/MenuIconsWhite/Neutral_Inverted.png")
                 : QStringLiteral(":/icons/MenuIconsWhite/Neutral.png");
}

SystemTray::SystemTray(QObject* parent)
    : QObject(parent), icon_(iconResourceFor(QGuiApplication::palette())) {
    icon_.setIsMask(true);
    trayIcon_ = new QSystemTrayIcon(icon_, parent);
    menu_ = new QMenu();
    exitAction_ = new QAction(QStringLiteral("Exit"), trayIcon_);
    hideAction_ = new QAction(QStringLiteral("Hide Window"), trayIcon_);
    showAction_ = new QAction(QStringLiteral("Show Window"), trayIcon_);

    connect(exitAction_, &QAction::triggered, this, &SystemTray::exit);
    connect(hideAction_, &QAction::triggered, this, &SystemTray::hide);
    connect(showAction_, &QAction::triggered, this, &SystemTray::show);
    connect(trayIcon_, &QSystemTrayIcon::activated, this, &SystemTray::systrayIconActivated);
    new TrayIconRepeatPress(this);
    // One menu for the icon's life, both window entries in it and one of them shown: a menu set anew while
    // the window was hidden never opened under XEmbed trays.
    menu_->addAction(showAction_);
    menu_->addAction(hideAction_);
    menu_->addSeparator();
    menu_->addAction(exitAction_);
    connect(menu_, &QMenu::aboutToShow, this, &SystemTray::menuAboutToShow);
    offer(hideAction_);
    trayIcon_->setContextMenu(menu_);
}

SystemTray::~SystemTray() {
    menu_->clear();
    for (QAction* action : {showAction_, hideAction_, exitAction_}) {
        action->disconnect(this);
        delete action;
    }
    delete menu_;
    delete trayIcon_;
}

void SystemTray::setVisible(bool visible) { trayIcon_->setVisible(visible); }

void SystemTray::offerShowWindow() { offer(showAction_); }

void SystemTray::offerHideWindow() { offer(hideAction_); }

void SystemTray::offer(QAction* windowAction) {
    showAction_->setVisible(windowAction == showAction_);
    hideAction_->setVisible(windowAction == hideAction_);
}

void SystemTray::systrayIconActivated(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::DoubleClick)
        emit toggle();
}

}  // namespace kestrane

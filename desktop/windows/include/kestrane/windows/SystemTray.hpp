#pragma once

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

class QPalette;

namespace kestrane {

// The application's icon in the notification area, with a menu that offers either "Show Window" or "Hide
// Window" and "Exit". It only asks: the application object decides what showing and hiding mean and which
// entry to offer.
class SystemTray : public QObject {
    Q_OBJECT
public:
    // The icon stays invisible until setVisible(true).
    explicit SystemTray(QObject* parent);
    ~SystemTray() override;

    void setVisible(bool visible);
    void offerShowWindow();
    void offerHideWindow();

    // The picture for a theme: the dark one on light surroundings, else the white one.
    static QString iconResourceFor(const QPalette& palette);

signals:
    void exit();
    void show();
    void hide();
    void toggle();
    // The menu opens now: whoever decides its window entry does so for the window as it is.
    void menuAboutToShow();

public slots:
    void systrayIconActivated(QSystemTrayIcon::ActivationReason reason);

private:
    void offer(QAction* windowAction);

    QIcon icon_;
    QSystemTrayIcon* trayIcon_;
    QMenu* menu_;
    QAction* exitAction_;
    QAction* hideAction_;
    QAction* showAction_;
};

}  // namespace kestrane

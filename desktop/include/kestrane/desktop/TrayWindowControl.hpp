#pragma once

#include "kestrane/windows/SystemTray.hpp"

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace kestrane {

// What the tray's requests mean for the main window, and which entry the tray offers. The window is in front
// when the application is active and the window is visible and not minimised: then the tray offers to hide
// it, else to show it.
class TrayWindowControl : public QObject {
    Q_OBJECT
public:
    TrayWindowControl(SystemTray& tray, QObject* parent);

    // Until it is given, showing is only asked for and nothing is hidden.
    void setMainWindow(QWidget* window);

signals:
    // The application shows its main window (once the front end is there).
    void showMainWindowRequested();

public slots:
    void onApplicationStateChanged(Qt::ApplicationState state);

private:
    bool windowInFront() const;
    // The entry for the window as it is now: asked again each time the menu opens.
    void offerForWindow();
    void show();
    void hide();
    void toggle();

    SystemTray& tray_;
    QPointer<QWidget> window_;
    Qt::ApplicationState state_;
};

}  // namespace kestrane

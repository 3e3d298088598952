#include "kestrane/windows/TrayIconRepeatPress.hpp"

#include <QCoreApplication>
#include <QMouseEvent>

namespace kestrane {

TrayIconRepeatPress::TrayIconRepeatPress(QObject* parent) : QObject(parent) {
    QCoreApplication::instance()->installEventFilter(this);
}

bool TrayIconRepeatPress::eventFilter(QObject* watched, QEvent* event) {
    // The XEmbed icon is Qt's private widget; StatusNotifier trays draw their own menus and never get here.
    if (event->type() != QEvent::MouseButtonDblClick || !watched->inherits("QSystemTrayIconSys"))
        return false;
    const auto* click = static_cast<QMouseEvent*>(event);
    if (click->button() == Qt::LeftButton)
        return false;
    QMouseEvent press(QEvent::MouseButtonPress, click->position(), click->scenePosition(), click->globalPosition(),
                      click->button(), click->buttons(), click->modifiers(), click->pointingDevice());
    QCoreApplication::sendEvent(watched, &press);
    return true;
}

}  // namespace kestrane

#pragma once

#include <QObject>

class QEvent;

namespace kestrane {

// Qt makes a press that follows one of the same button within the double-click interval a double click, and
// hands the widget the double click instead of the press. Its own icon for XEmbed trays acts on a left double
// click only, so a right-click soon after the last one (the menu just closed with Escape or by a right-click
// on the icon) opened no menu. Watching the application's events, this hands such a double click of any other
// button to the icon as the press it is; the icon then opens its menu as on any right press.
class TrayIconRepeatPress : public QObject {
    Q_OBJECT
public:
    explicit TrayIconRepeatPress(QObject* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace kestrane

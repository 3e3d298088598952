/*
 * Shows the page and lets its title bar and borders act on the frameless window around it. An
 * application-wide event filter catches mouse events on the view's child widget; a left press is
 * tested against the borders, then the hot areas, and may start a resize, a drag or a button's
 * action. The maximised state is kept here rather than asked of the window system, together with
 * the geometry to return to. A drag depends on the offset stored by the press, and is handed to
 * the window manager if it accepts.
 */
#include "kestrane/webview/WebView.hpp"

#include "kestrane/webview/TitleBarHotAreas.hpp"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QPropertyAnimation>
#include <QScreen>
#include <QWindow>

namespace kestrane {

namespace {

constexpr int kGeometryAnimationMs = 200;
constexpr QPoint kOptionsMenuOffset{32, 18};

bool isMouseEvent(QEvent::Type type) {
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
           type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove;
}

QRect availableGeometryOf(const QWidget* widget) {
    const QScreen* screen = widget->screen();
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

}  // namespace

// The animation drives the parent's geometry while the direct path sets that of window(), so the
// two agree only when the parent is the window itself.
WebView::WebView(QWebEngineProfile* profile, QWidget* parent)
    : QWebEngineView(profile, parent), geometryAnimation_(new QPropertyAnimation(parent, "geometry")) {
    // The engine delivers input to a child widget of the view; only an application-wide filter sees it.
    qApp->installEventFilter(this);
    geometryAnimation_->setDuration(kGeometryAnimationMs);
    geometryAnimation_->setEasingCurve(QEasingCurve::InOutQuad);
}

WebView::~WebView() {
    qApp->removeEventFilter(this);
    // The animation has no QObject parent that would delete it.
    delete geometryAnimation_;
}

void WebView::maximizeWindow(bool animate) {
    maximized_ = true;
    // The geometry has to be saved before applyGeometry changes it, since restoreWindow returns to
    // this rectangle.
    normalGeometry_ = window()->geometry();
    applyGeometry(animate, normalGeometry_, availableGeometryOf(window()));
}

void WebView::restoreWindow(bool animate) {
    maximized_ = false;
    applyGeometry(animate, window()->geometry(), normalGeometry_);
}

void WebView::applyGeometry(bool animate, const QRect& from, const QRect& to) {
    if (animate) {
        // A second click can come while the window is still moving, so the running animation ends
        // before it gets new end points.
        geometryAnimation_->stop();
        geometryAnimation_->setStartValue(from);
        geometryAnimation_->setEndValue(to);
        geometryAnimation_->start();
    } else {
        window()->setGeometry(to);
    }
    // Callers set maximized_ first, as its value is sent here. With animation the signal goes out
    // at the start of the movement, not at its end.
    emit notifyWindowMaximized(maximized_);
}

bool WebView::eventFilter(QObject* watched, QEvent* event) {
    // The filter sees the events of the whole application, so other widgets are passed over. The
    // type check also makes the cast to QMouseEvent below valid.
    if (!isMouseEvent(event->type()) || watched->parent() != this)
        return QWebEngineView::eventFilter(watched, event);
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint cursor = mouse->globalPosition().toPoint();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (mouse->button() == Qt::LeftButton)
            onLeftPress(cursor);
        break;
    case QEvent::MouseButtonRelease:
        if (mouse->button() == Qt::LeftButton)
            dragging_ = false;
        break;
    case QEvent::MouseButtonDblClick:
        if (hotAreaAt(window()->frameGeometry(), cursor) == HotArea::TitleDrag) {
            if (maximized_)
                restoreWindow(true);
            else
                maximizeWindow(true);
        }
        break;
    case QEvent::MouseMove:
        if (dragging_)
            onDrag(cursor);
        break;
    default:
        break;
    }
    return QWebEngineView::eventFilter(watched, event);
}

void WebView::onLeftPress(const QPoint& cursor) {
    const QRect frame = window()->frameGeometry();
    // The borders come first, as the system's hit test would have them.
    if (!maximized_) {
        // Equal minimum and maximum sizes mean a fixed dimension, whose borders do not resize. If
        // the system declines the resize, the press goes on to the hot areas.
        const Qt::Edges edges = resizeEdgesAt(frame, cursor, window()->minimumWidth() != window()->maximumWidth(),
                                              window()->minimumHeight() != window()->maximumHeight());
        if (edges && window()->windowHandle() != nullptr && window()->windowHandle()->startSystemResize(edges))
            return;
    }
    switch (hotAreaAt(frame, cursor)) {
    case HotArea::TitleDrag:
        dragging_ = true;
        systemMoveTried_ = false;
        // A press at (400, 60) on a frame at (100, 50) stores (300, 10); a move to (430, 80) then
        // puts the window at (130, 70).
        dragOffset_ = cursor - frame.topLeft();
        break;
    case HotArea::Options:
        emit showOptionsMenu(frame.topLeft() + kOptionsMenuOffset);
        break;
    case HotArea::Minimise:
        window()->showMinimized();
        break;
    case HotArea::Maximise:
        if (maximized_)
            restoreWindow(true);
        else
            maximizeWindow(true);
        break;
    case HotArea::Close:
        // close() delivers the close event before it returns, so the flag must already be set for
        // a handler to see it.
        closeRequested_ = true;
        window()->close();
        break;
    case HotArea::None:
        break;
    }
}

void WebView::onDrag(const QPoint& cursor) {
    // This comes first because it replaces dragOffset_, which the move below uses.
    if (maximized_)
        restoreUnderCursor(cursor);
    // The window manager moves the window where it can (it then owns the pointer until the release);
    // elsewhere the window follows the cursor itself.
    if (!systemMoveTried_) {
        // The system move is tried once for each press, whether or not it succeeds.
        systemMoveTried_ = true;
        if (window()->windowHandle() != nullptr && window()->windowHandle()->startSystemMove()) {
            dragging_ = false;
            return;
        }
    }
    window()->move(cursor - dragOffset_);
}

void WebView::restoreUnderCursor(const QPoint& cursor) {
    const int width = normalGeometry_.width();
    const QRect available = availableGeometryOf(window());
    // The window is centred on the cursor, then kept on the screen. With a width of 725 and a
    // screen from 0 to 1919, a cursor at 960 gives 598, one at 100 gives 0, and one at 1800 gives
    // 1919 - 725 = 1194.
    int left = cursor.x() - width / 2;
    if (left < available.left())
        left = available.left();
    else if (cursor.x() + width / 2 > available.right())
        left = available.right() - width;
    normalGeometry_ = QRect(left, available.top(), width, normalGeometry_.height());
    maximized_ = false;
    window()->setGeometry(normalGeometry_);
    emit notifyWindowMaximized(false);
    // The old offset was measured in the maximised frame, so it is taken again after the window
    // has shrunk.
    dragOffset_ = cursor - window()->frameGeometry().topLeft();
}

void WebView::paintEvent(QPaintEvent* event) {
    if (!maximized_) {
        QWebEngineView::paintEvent(event);
        return;
    }
    // Behind the page while maximised: the dark frame of a left column and a bottom band.
    const int w = width();
    const int h = height();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.fillRect(rect(), QColor(0x16, 0x18, 0x1D));
    painter.setBrush(QColor(0x21, 0x23, 0x2A));
    // An L shape: a column 220 wide and a band 87 high. For h = 1000 the band starts at 913 and
    // the line below is drawn at 912.
    painter.drawPolygon(QPolygon({{0, 0}, {0, h}, {w, h}, {w, h - 87}, {220, h - 87}, {220, 0}}));
    painter.setPen(QPen(QColor(0x38, 0x3B, 0x48), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawLine(0, h - 88, w, h - 88);
}

// Accepting the event without calling the base class keeps the browser's own menu from opening.
void WebView::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

}  // namespace kestrane

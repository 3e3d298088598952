#pragma once

#include <QPoint>
#include <QRect>
#include <QWebEngineView>

class QPropertyAnimation;
class QMouseEvent;
class QWebEngineProfile;

namespace kestrane {

// The browser view that fills the frameless main window and stands in for its native title bar: it
// watches the mouse on the hot areas the page draws, to drag, resize, maximise (to the screen's available
// area, its own state), restore, minimise and close the window and to open the options menu. The page
// still gets every click. The browser's context menu is suppressed.
class WebView : public QWebEngineView {
    Q_OBJECT
public:
    WebView(QWebEngineProfile* profile, QWidget* parent);
    ~WebView() override;

    bool isMaximized() const { return maximized_; }
    // Set when the close button area was clicked; the main window reads and clears it.
    bool closeRequested() const { return closeRequested_; }
    void clearCloseRequest() { closeRequested_ = false; }

    void maximizeWindow(bool animate);
    void restoreWindow(bool animate);

signals:
    void showOptionsMenu(QPoint position);
    void notifyWindowMaximized(bool isMaximized);

public slots:
    void showDevTools() {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QWidget* window() const { return parentWidget(); }
    void applyGeometry(bool animate, const QRect& from, const QRect& to);
    void onLeftPress(const QPoint& cursor);
    void onDrag(const QPoint& cursor);
    void restoreUnderCursor(const QPoint& cursor);

    bool maximized_ = false;
    bool dragging_ = false;
    bool systemMoveTried_ = false;
    bool closeRequested_ = false;
    QRect normalGeometry_;
    QPoint dragOffset_;
    QPropertyAnimation* geometryAnimation_;
};

}  // namespace kestrane

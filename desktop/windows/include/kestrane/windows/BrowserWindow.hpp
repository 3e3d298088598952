#pragma once

#include <QBoxLayout>
#include <QWebEngineView>
#include <QWidget>

namespace kestrane {

// A plain browser window for development and testing: one web view on the default profile filling a
// 1000 x 800 window. Built without showing it or loading anything.
class BrowserWindow : public QWidget {
    Q_OBJECT
public:
    ~BrowserWindow() override;

    QWebEngineView& view() { return *view_; }

protected:
    explicit BrowserWindow(const QString& title);

private:
    QWebEngineView* view_;
    QBoxLayout* layout_;
};

// The developer tools of a page.
class DevTools : public BrowserWindow {
    Q_OBJECT
public:
    Q_INVOKABLE DevTools();
};

// A browser for quality assurance.
class InternalBrowser : public BrowserWindow {
    Q_OBJECT
public:
    Q_INVOKABLE InternalBrowser();
};

}  // namespace kestrane

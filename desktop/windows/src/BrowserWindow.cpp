/*
 * Sets up a titled window around one web view; the two subclasses differ only in their title.
 */
#include "kestrane/windows/BrowserWindow.hpp"

namespace kestrane {

BrowserWindow::BrowserWindow(const QString& title)
    : view_(new QWebEngineView(this)), layout_(new QBoxLayout(QBoxLayout::TopToBottom)) {
    setWindowTitle(title);
    resize(1000, 800);
    // Without this the style's default margins would leave a border around the page.
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->addWidget(view_);
    setLayout(layout_);
}

BrowserWindow::~BrowserWindow() = default;

DevTools::DevTools() : BrowserWindow(tr("Developer Tools")) {}

InternalBrowser::InternalBrowser() : BrowserWindow(tr("QA Internal Browser")) {}

}  // namespace kestrane

#include "kestrane/windows/moc_BrowserWindow.cpp"

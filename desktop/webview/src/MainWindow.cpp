/*
 * Builds the browser profile, page and view that fill the main window, loads the front end into
 * them, and handles the window's size, menu, About dialog and closing. The constructor loads
 * nothing; loadFrontend starts the load and onLoadFinished announces its end once for each set of
 * browser objects. reloadFrontend discards that set and builds another, while the settings and the
 * scheme handler stay. Mouse handling is left to WebView, whose signal opens the options menu and
 * whose close flag closeEvent reads.
 */
#include "kestrane/webview/MainWindow.hpp"

#include "kestrane/webview/UrlSchemeHandler.hpp"
#include "kestrane/webview/WebView.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QPropertyAnimation>
#include <QRandomGenerator>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <spdlog/spdlog.h>

#include <algorithm>

namespace kestrane {

namespace {

constexpr int kStartWidth = 725;
constexpr int kStartHeight = 816;
constexpr int kMinimumWidth = 725;
constexpr int kMinimumHeight = 700;
constexpr int kSizeAnimationMs = 460;

}  // namespace

// settings_ is declared before schemeHandler_ and so is filled first; the handler must take its
// folders from the member, as the parameter has been moved from by then.
MainWindow::MainWindow(MainWindowSettings settings)
    : settings_(std::move(settings)), schemeHandler_(std::make_unique<UrlSchemeHandler>(settings_.imageFolders)) {
    setUpWebEngine();
}

MainWindow::~MainWindow() {
    // The page must not outlive its profile.
    destroyWebView();
    // The dialog deletes itself when closed, which empties the QPointer, so it is not deleted
    // twice.
    if (aboutDialog_)
        delete aboutDialog_.data();
}

// Overwrites the view, page and profile pointers, so on a reload destroyWebView has to run first.
void MainWindow::setUpWebEngine() {
    // Named, so that the browser's storage stays on disk between runs.
    profile_ = new QWebEngineProfile(QCoreApplication::applicationName(), this);
    profile_->setPersistentStoragePath(settings_.browserPersistentStorage);
    profile_->setCachePath(settings_.browserCache);
    view_ = new WebView(profile_, this);
    setWindowIcon(QIcon(QStringLiteral(":/icons/Kestrane/Icon-256.png")));
    // The profile does not own the handler, so the same one serves the next profile after a
    // reload.
    for (const char* scheme : UrlSchemeHandler::kSchemes)
        profile_->installUrlSchemeHandler(scheme, schemeHandler_.get());
    page_ = new QWebEnginePage(profile_);
    page_->setBackgroundColor(Qt::transparent);
    createOptionsMenu();
    view_->setStyleSheet(QStringLiteral("background: transparent"));
    // The lambda shares ownership of the menu, so the menu lives as long as this connection can
    // open it.
    connect(view_, &WebView::showOptionsMenu, this, [menu = optionsMenu_](QPoint position) { menu->exec(position); });
    connect(view_, &WebView::notifyWindowMaximized, this, &MainWindow::notifyWindowMaximized);
    connect(page_, &QWebEnginePage::loadProgress, this, &MainWindow::loadingProgress);
    connect(page_, &QWebEnginePage::loadFinished, this, &MainWindow::onLoadFinished);
    setCentralWidget(view_);
    view_->setPage(page_);
}

void MainWindow::createOptionsMenu() {
    optionsMenu_ = std::make_shared<QMenu>(tr("Kestrane"));
    if (settings_.supportUrl) {
        QMenu* help = optionsMenu_->addMenu(tr("&Help"));
        connect(help->addAction(tr("&Contact us")), &QAction::triggered, this,
                [this] { emit openURL(settings_.supportUrl()); });
    }
    if (settings_.makeAboutDialog)
        connect(optionsMenu_->addAction(tr("&About Kestrane")), &QAction::triggered, this,
                &MainWindow::showAboutDialog);
    connect(optionsMenu_->addAction(tr("&Quit Kestrane")), &QAction::triggered, qApp, &QCoreApplication::quit);
}

// The first load with port 5000 and key k gives, for example,
// "ks:/index.html?t=123&boot=true&os=Linux#/h/5000/k". Each call draws a new t from 0 to 32767.
QString MainWindow::startUrl() const {
    // A new query every load keeps the engine from answering from its cache.
    return QStringLiteral("ks:/index.html?t=%1&boot=%2&os=Linux#/h/%3/%4")
        .arg(QRandomGenerator::global()->bounded(32768))
        .arg(firstBoot_ ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(settings_.port)
        .arg(settings_.bridgeKey);
}

void MainWindow::loadFrontend() {
    view_->load(QUrl(startUrl()));
    makeFramelessTranslucent();
    resize(kStartWidth, kStartHeight);
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    // Cleared only after startUrl has read it, so later loads say boot=false.
    firstBoot_ = false;
}

void MainWindow::reloadFrontend() {
    // Without this reset onLoadFinished would return early and the new page's load would not be
    // announced.
    frontendPresent_ = false;
    destroyWebView();
    setUpWebEngine();
    loadFrontend();
}

// A failed first load is logged but still counts as finished, so isFrontendLoaded does not tell
// whether the page arrived.
void MainWindow::onLoadFinished(bool ok) {
    if (!ok)
        spdlog::error("The front end did not load: '{}'", page_->url().toString().toStdString());
    // A page that failed stays blank, but the window is still there to show and to close.
    if (frontendPresent_)
        return;
    frontendPresent_ = true;
    emit frontendLoaded();
}

// Qt hides a visible window when its flags change, so it has to be shown again afterwards.
void MainWindow::makeFramelessTranslucent() {
    setWindowFlags(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
}

// The view goes before its page and the page before its profile. Each pointer is null before its
// object is deleted, so a second call does nothing and closeEvent can test view_.
void MainWindow::destroyWebView() {
    delete std::exchange(view_, nullptr);
    delete std::exchange(page_, nullptr);
    delete std::exchange(profile_, nullptr);
}

// Starts at once and stays allocated when it ends; the caller owns the result.
QPropertyAnimation* MainWindow::animate(const char* property, const QVariant& from, const QVariant& to) {
    auto* animation = new QPropertyAnimation(this, property);
    animation->setDuration(kSizeAnimationMs);
    animation->setEasingCurve(QEasingCurve::InOutQuart);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->start();
    return animation;
}

void MainWindow::changeSize(int width, int height) {
    const QRect available = screen()->availableGeometry();
    // The screen's limit is applied last and wins over the minimum. On a 1920 x 1040 area, 500 x
    // 2000 becomes 725 x 1040.
    const int targetWidth = std::min(std::max(width, kMinimumWidth), available.width());
    const int targetHeight = std::min(std::max(height, kMinimumHeight), available.height());
    const QPoint centre = available.center();
    // Each new animation starts from the window's present size or position, even in the middle of
    // an earlier run, whose animation reset then deletes.
    sizeAnimation_.reset(animate("size", size(), QSize(targetWidth, targetHeight)));
    positionAnimation_.reset(
        animate("pos", pos(), QPoint(centre.x() - targetWidth / 2 + 1, centre.y() - targetHeight / 2)));
}

// The menu entry leading here exists only if makeAboutDialog is set, so it is called unchecked. A
// dialog still open is replaced.
void MainWindow::showAboutDialog() {
    QWidget* dialog = settings_.makeAboutDialog();
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (aboutDialog_)
        delete aboutDialog_.data();
    aboutDialog_ = dialog;
    dialog->move(geometry().center() - dialog->rect().center());
    dialog->show();
}

bool MainWindow::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate)
        emit windowActivated();
    return QMainWindow::event(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The page's close button keeps the application running in the tray; without a tray to bring the window
    // back from, it goes to the task bar instead.
    if (view_ != nullptr && view_->closeRequested()) {
        if (QSystemTrayIcon::isSystemTrayAvailable())
            setVisible(false);
        else
            showMinimized();
        // Ignoring the event keeps the window from being closed, and clearing the flag lets the
        // next close from elsewhere quit the application.
        event->ignore();
        view_->clearCloseRequest();
        return;
    }
    event->accept();
    QCoreApplication::quit();
}

}  // namespace kestrane

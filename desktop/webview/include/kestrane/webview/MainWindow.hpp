#pragma once

#include "kestrane/webview/SchemeRequest.hpp"

#include <QMainWindow>
#include <QPointer>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>

class QMenu;
class QPropertyAnimation;
class QWebEnginePage;
class QWebEngineProfile;

namespace kestrane {

class UrlSchemeHandler;
class WebView;

// Where the window keeps the browser's storage and finds the custom pictures, and what its menu reaches.
struct MainWindowSettings {
    // The front-end bridge's port and this run's key, told to the page in the start URL: the bridge lets in
    // only the connection that names the key.
    std::uint16_t port = 0;
    QString bridgeKey;
    QString browserCache;
    QString browserPersistentStorage;
    ImageFolders imageFolders;
    // The support page the "Contact us" entry opens; without it the entry is left out.
    std::function<QUrl()> supportUrl;
    // Makes the About dialog; without it the entry is left out. The window owns and centres the dialog.
    std::function<QWidget*()> makeAboutDialog;
};

// The application's frameless, translucent window around the web front end. It loads nothing until asked
// (loadFrontend) and reports the end of the start page's load (frontendLoaded), after which the application
// shows it. A click on the page's close button hides it; any other close quits the application.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(MainWindowSettings settings);
    ~MainWindow() override;

    void loadFrontend();
    // Rebuilds the browser objects from scratch and loads the front end again (after a system wake).
    void reloadFrontend();
    // True once the start page has finished loading.
    bool isFrontendLoaded() const { return frontendPresent_; }
    QString startUrl() const;
    WebView* view() const { return view_; }

signals:
    void frontendLoaded();
    void loadingProgress(int progress);
    void windowActivated();
    void openURL(QUrl url);
    void notifyWindowMaximized(bool isMaximized);

public slots:
    // Animated resize to at least 725 x 700 and at most the screen's available area, centred on it.
    void changeSize(int width, int height);

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private slots:
    void showAboutDialog();
    void destroyWebView();

private:
    void setUpWebEngine();
    void createOptionsMenu();
    void makeFramelessTranslucent();
    void onLoadFinished(bool ok);
    QPropertyAnimation* animate(const char* property, const QVariant& from, const QVariant& to);

    MainWindowSettings settings_;
    bool frontendPresent_ = false;
    bool firstBoot_ = true;
    std::unique_ptr<UrlSchemeHandler> schemeHandler_;
    std::shared_ptr<QMenu> optionsMenu_;
    QPointer<QWidget> aboutDialog_;
    WebView* view_ = nullptr;
    QWebEnginePage* page_ = nullptr;
    QWebEngineProfile* profile_ = nullptr;
    std::unique_ptr<QPropertyAnimation> sizeAnimation_;
    std::unique_ptr<QPropertyAnimation> positionAnimation_;
};

}  // namespace kestrane

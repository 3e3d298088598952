#pragma once

#include "kestrane/desktop/logger/KSLogger.hpp"
#include "kestrane/services/keybinds/AppCommandDispatcher.hpp"
#include "kestrane/services/kit/KitService.hpp"
#include "kestrane/services/rest/RestClient.hpp"

#include <QApplication>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {

class AppActionHandler;
class AppActionReplies;
class AudioSessionMonitor;
class ContentService;
class ControlApiSetup;
class IRestClient;
class SoundService;
class Settings;
class DeepLinkHandler;
class MainWindow;
class NativeController;
class SplashScreenWindow;
class SystemTray;
class TelemetryServices;
class TrayWindowControl;
class VADService;
struct ImportServices;
struct KeyBindServices;
class UserServices;

// Where the desktop program finds its agents and its bus, and how it shows itself.
struct AppSettings {
    std::filesystem::path runtimeFolder;
    BusAddresses bus;
    KitProcessSettings agents;
    bool headless = false;
    // Page origins the front end's bridge accepts besides the front end's own.
    QStringList frontendOrigins;
    // The user's choice to start with the tray icon only: no splash, no window until asked.
    bool startInSystray = false;
    // Keep the desktop entries of kestrane: links (left off by tests, so they never touch the user's folders).
    bool desktopEntries = false;
    // The content service's "https://host[:port]" for the custom collections.
    std::string contentServiceUrl{};
    // Hosts whose server the REST client trusts only with their own CA and pin (the content service's).
    std::vector<PinnedHost> pinnedHosts{};
    // A sign-in code to sign in with once the agents have joined, before any link is opened (the built-in
    // local service's for its user).
    std::optional<std::string> signInCode{};
};

// The desktop program's application object: owns the logger, the services and the windows for the life of
// the process. Exceptions that escape while an event is delivered become one crash-report event and one
// error line; the program goes on.
class KestraneApp : public QApplication {
    Q_OBJECT
public:
    KestraneApp(int& argc, char** argv, bool boot, std::optional<QUrl> pendingDeepLink);
    ~KestraneApp() override;

    // Logger, start banner, bridge port, services, then the agents. Called once.
    void run(const AppSettings& settings);
    bool notify(QObject* receiver, QEvent* event) override;

    std::uint16_t port() const { return port_; }
    const std::optional<std::string>& forcedCloseReason() const { return forcedCloseReason_; }
    // The program closed because it could not go on (an agent that cannot start or keeps crashing, no
    // virtual microphone): its exit status is then not 0.
    bool closedOnFailure() const { return closedOnFailure_; }

signals:
    void openUrl(QUrl url);
    // A login link's code, for the accounts service to log in with.
    void startLogin(QString code);
    // The system is about to sleep: whatever talks to the outside should stop now.
    void systemSleepRequested();

public slots:
    void handleUrl(QUrl url);
    void showEnrichedMessageBox(QString message);
    // The page's address in the desktop's default browser or protocol handler.
    void onOpenUrlRequest(QUrl url);
    // The two outcomes of the virtual audio device service's check: the front end may load; or the virtual
    // microphone never came, and the user is told.
    void onVirtualMicrophoneFound();
    void onVirtualMicrophoneMissing();
    // An agent's error while the program starts: the user is told and the program quits.
    void onNetworkError(QString message);

protected:
    // On the quit event the virtual microphone's endpoints are hidden before the application goes on quitting.
    bool event(QEvent* event) override;

private:
    void logStartBanner();
    void InitServices(const AppSettings& settings);
    void showMainWindow();
    // A login link or the login page went through: the windows come to the front.
    void activateWindows();
    // The frameless window around the front end, wired to the services; it loads the page only when asked.
    void createMainWindow();
    void onFrontendLoaded();
    void showSplash(bool startInSystray);
    void createTray();
    // Before a fatal message box: nothing of ours stays on screen.
    void hideWindows();
    void onInitComplete();
    void onRespawnLimitReached();
    void onAgentSettingsMissing(const QString& agentName);
    // Tells the user why and quits; `failure` makes the exit status non-zero.
    void closeWith(const std::string& message, bool failure);
    // Sleep keeps the window's state; after the wake the page is built anew (its sockets died with the sleep)
    // and the window comes back as it was, unless it was minimized.
    void onSystemSleep();
    void onSystemWake();

    std::unique_ptr<DeepLinkHandler> deepLinkHandler_;
    std::optional<QUrl> pendingDeepLink_;
    std::optional<std::string> pendingSignInCode_;
    bool boot_ = false;
    std::uint16_t port_ = 8081;
    std::unique_ptr<logger::KSLogger> logger_;
    bool headless_ = false;
    std::unique_ptr<VADService> vadService_;
    std::shared_ptr<KitService> kitService_;
    std::shared_ptr<Settings> settings_;
    std::shared_ptr<BusService> busService_;
    std::shared_ptr<AppActionHandler> appActionHandler_;
    std::unique_ptr<AudioSessionMonitor> audioSessionMonitor_;
    std::unique_ptr<ImportServices> importServices_;
    std::unique_ptr<NativeController> nativeController_;
    // Declared after the virtual audio device service and the import services, so deleted before them.
    std::unique_ptr<IRestClient> restClient_;
    std::unique_ptr<SoundService> soundService_;
    std::unique_ptr<ContentService> contentService_;
    // Deleted before the services above: the analytics' last send needs the bus service's token provider.
    std::unique_ptr<TelemetryServices> telemetry_;
    std::unique_ptr<AppActionReplies> actionReplies_;
    std::unique_ptr<ControlApiSetup> controlApi_;
    // Uses the bus service's token provider and serves the key binds: deleted after them, before the bus service.
    std::unique_ptr<UserServices> userServices_;
    Qt::WindowStates savedWindowState_ = Qt::WindowActive;
    bool wokeFromSleep_ = false;
    keybind::AppCommandDispatcher commandDispatcher_;
    std::optional<std::string> forcedCloseReason_;
    QPointer<SplashScreenWindow> splash_;
    std::unique_ptr<MainWindow> mainWindow_;
    // The window comes up once its page has loaded (not before: it would show an empty frame).
    bool showMainWindowOnLoad_ = false;
    bool startInSystray_ = false;
    SystemTray* tray_ = nullptr;
    std::unique_ptr<TrayWindowControl> trayControl_;
    bool desktopEntriesRegistered_ = false;
    bool virtualMicrophoneFound_ = false;
    bool closedOnFailure_ = false;
    std::unique_ptr<KeyBindServices> keyBinds_;
};

}  // namespace kestrane

/*
 * Builds the desktop application's services, window and tray in a fixed order, starts the agents
 * last, and lets their signals drive the rest. Once the agents are up, the audio devices are asked
 * for; the virtual microphone turning up opens the control API and loads the front end, and the
 * loaded page lets the window show. Fatal conditions go through closeWith, which keeps a reason
 * for the Quit event to report. Services are handed references and raw pointers to one another, so
 * the order of construction and the destructor's order both matter. A headless run has no splash,
 * window or tray, hence the null tests around them.
 */
#include "kestrane/desktop/KestraneApp.hpp"

#include "kestrane/bus/CrashReporter.hpp"
#include "kestrane/bus/Channel.hpp"
#include "kestrane/desktop/AccountSetup.hpp"
#include "kestrane/desktop/AppActionReplies.hpp"
#include "kestrane/desktop/AppIdentity.hpp"
#include "kestrane/desktop/ContentServiceSettings.hpp"
#include "kestrane/desktop/ControlApiSetup.hpp"
#include "kestrane/desktop/DeepLinkRouter.hpp"
#include "kestrane/desktop/KeyBindsSetup.hpp"
#include "kestrane/desktop/ServiceWiring.hpp"
#include "kestrane/desktop/SingleInstance.hpp"
#include "kestrane/desktop/TelemetryServices.hpp"
#include "kestrane/desktop/TrayWindowControl.hpp"
#include "kestrane/desktop/UserServices.hpp"
#include "kestrane/desktop/registry/RegistryEntries.hpp"
#include "kestrane/desktop/utils/DataFolders.hpp"
#include "kestrane/desktop/utils/NetworkUtils.hpp"
#include "kestrane/desktop/utils/SoundSettings.hpp"
#include "kestrane/desktop/utils/SupportUrl.hpp"
#include "kestrane/desktop/utils/SystemUtils.hpp"
#include "kestrane/services/actions/AppActionHandler.hpp"
#include "kestrane/services/sessions/AudioSessionMonitor.hpp"
#include "kestrane/services/errors/ReportUnhandledException.hpp"
#include "kestrane/services/collections/ContentService.hpp"
#include "kestrane/services/custom/ImportServices.hpp"
#include "kestrane/services/rest/RestClient.hpp"
#include "kestrane/services/sounds/SoundService.hpp"
#include "kestrane/services/power/NativeController.hpp"
#include "kestrane/services/settings/Settings.hpp"
#include "kestrane/services/vad/VADService.hpp"
#include "kestrane/services/websocket/LoginService.hpp"
#include "kestrane/webview/MainWindow.hpp"
#include "kestrane/windows/AboutDialog.hpp"
#include "kestrane/windows/SplashScreenWindow.hpp"
#include "kestrane/windows/SystemTray.hpp"

#include <QDesktopServices>
#include <QMessageBox>
#include <QSysInfo>
#include <QSystemTrayIcon>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <utility>

namespace kestrane {

namespace bus = agents::bus;

namespace {

constexpr std::uint16_t kFallbackPort = 8081;
constexpr std::string_view kGuardTag = "\"KestraneApp\"";
constexpr std::string_view kInternalErrorMessage =
    "Kestrane found an internal error and must close.<br/>Please, start it again; if this keeps happening, "
    "contact support.";
constexpr std::string_view kVirtualMicrophoneMissingMessage =
    "Kestrane's virtual microphone could not be made on this computer's sound server.<br/>Please, check that "
    "PulseAudio or PipeWire runs and lets programs load its modules (module-null-sink and module-remap-source), "
    "then start Kestrane again; if this keeps happening, install Kestrane again or contact support.";

std::string text(const QString& value) { return value.toStdString(); }

// What the user must set before the agent can start, as far as the environment it inherits tells.
std::string agentSettingsMessage(const QString& agentName) {
    // Names the unset variables for the content agent: one gives "X is not set" and "Set it", two
    // give "X, Y are not set" and "Set them". When none is unset, the fault lies in something this
    // process cannot see, and the general text below is used.
    if (agentName == QLatin1String("CDSAgent")) {
        const auto unset = desktop::unsetContentAgentSettings();
        if (!unset.empty()) {
            return fmt::format("Kestrane's content agent can't start: {} {} not set.<br/>Set {} (the content "
                               "service's https://host[:port] and its credentials) and start Kestrane again.",
                               fmt::join(unset, ", "), unset.size() == 1 ? "is" : "are",
                               unset.size() == 1 ? "it" : "them");
        }
    }
    return fmt::format("Kestrane's {} can't start: its settings are incomplete (its log names them).<br/>Set them "
                       "and start Kestrane again.",
                       agentName == QLatin1String("CDSAgent") ? "content agent" : "audio agent");
}

}  // namespace

// Just stores its arguments. The deep link waits until onInitComplete, because the services that
// handle it do not exist yet.
KestraneApp::KestraneApp(int& argc, char** argv, bool boot, std::optional<QUrl> pendingDeepLink)
    : QApplication(argc, argv), pendingDeepLink_(std::move(pendingDeepLink)), boot_(boot) {}

KestraneApp::~KestraneApp() {
    // Withdraws the desktop entries only if this run registered them, so those of an installed
    // copy stay in place.
    if (desktopEntriesRegistered_) {
        desktop::registerUrlScheme(false);
        desktop::registerUrlSchemeIcon(false);
    }
    // The splash deletes itself after fading out; splash_ is then null and this delete does
    // nothing.
    delete splash_.data();
    // The tray control was given the tray and the main window, so it goes before both.
    trayControl_.reset();
    // Its web engine profile goes while the application is still there.
    mainWindow_.reset();
    delete tray_;
    // The application's replies use the key binds' keyboard listener.
    actionReplies_.reset();
    // Before the bus service, the action handler and the dispatcher it uses.
    keyBinds_.reset();
    // The last analytics leave while the bus service's token provider is still there.
    telemetry_.reset();
    // The controllers' server goes before the bus service its services hold.
    controlApi_.reset();
    // The key binds were built on the settings service in here, so this goes after them.
    userServices_.reset();
    // The agents go down before the bus client that carries their exit commands.
    kitService_.reset();
    busService_.reset();
    deepLinkHandler_.reset();
}

// Every orderly way out, such as the tray's exit or closeWith, arrives here as a Quit event, while
// the services still exist. Work that needs them at closing belongs here and not in the
// destructor.
bool KestraneApp::event(QEvent* event) {
    if (event->type() == QEvent::Quit) {
        hideVirtualEndpoints();
        // A quit may come before InitServices has built the telemetry. The exchange empties the
        // reason, so a second Quit event would not report the same forced close again; no reason
        // means an ordinary exit.
        if (telemetry_)
            telemetry_->sendApplicationClose(std::exchange(forcedCloseReason_, std::nullopt));
    }
    return QApplication::event(event);
}

// Qt delivers events through this call, and an exception must not travel through its event loop.
// Whatever a handler throws is reported and logged here, and the application goes on with the next
// event.
bool KestraneApp::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // Describing or reporting the failure can throw as well, and that must not leave this
        // function either. The description reads the exception being handled, so it has to be made
        // inside the outer catch block.
        try {
            const auto failure = except::describeCurrentException(kGuardTag);
            bus::CrashReporter::captureException(failure.type, failure.value);
            spdlog::error("{} - {}", failure.type, failure.value);
        } catch (...) {}
        // Counts the event as handled, so Qt does not offer it to further receivers.
        return true;
    }
}

// Returns once the agents have been told to start; what follows arrives as signals. The settings
// come first because the tray choice and the services read them.
void KestraneApp::run(const AppSettings& settings) {
    headless_ = settings.headless;
    pendingSignInCode_ = settings.signInCode;
    // The callback carries a changed start-at-login choice over to the desktop's own entry.
    settings_ = std::make_shared<Settings>(Utils::settingsFile(), [](bool enabled) { desktop::setStartAtLogin(enabled); });
    Settings::setInstance(settings_);
    // The user's choice to start in the tray holds only where a tray can bring the window back.
    const bool startInSystrayAsked = settings.startInSystray || settings_->getStartInSystray();
    // Without windows the tray is not asked about at all, so a headless run does not count as
    // lacking one. With windows, a wish for the tray and no tray present, startInSystray_ becomes
    // false and the window shows.
    const bool trayMissing = !headless_ && !QSystemTrayIcon::isSystemTrayAvailable();
    startInSystray_ = startInSystrayAsked && !trayMissing;
    // An installed copy is skipped. The flag tells the destructor that there is something to undo.
    if (settings.desktopEntries && !desktop::runsInstalled(desktop::DesktopEntryPlaces::current())) {
        desktop::registerUrlScheme(true);
        desktop::registerUrlSchemeIcon(true);
        desktopEntriesRegistered_ = true;
    }
    if (!headless_)
        showSplash(startInSystray_);
    logger_ = std::make_unique<logger::KSLogger>(std::string(desktop::kLoggerName));
    spdlog::default_logger()->set_level(spdlog::level::info);
    logStartBanner();
    if (startInSystrayAsked && trayMissing)
        spdlog::warn("Kestrane was to start in the system tray, but this desktop has no tray to bring the window "
                     "back from: the window shows");
    else if (startInSystray_)
        spdlog::info("Kestrane starts in the system tray: its icon brings the window");

    // port_ changes only when the port found is valid. Otherwise it keeps the value it had, and
    // the run goes on after a report.
    const auto port = Utils::findFreeTcpPort();
    if (Utils::isValidPort(port)) {
        port_ = port;
    } else {
        bus::CrashReporter::captureException("Unable to find a free port",
                                             fmt::format("Using the fallback [{}]", kFallbackPort));
    }
    spdlog::info("Using TCP port [{}]", port_);

    // Registered before InitServices hands the dispatcher to the key binds. It returns true even
    // when showMainWindow does nothing because the page has not loaded yet.
    commandDispatcher_.registerCommand(keybind::Command::BringToFront, [this](const keybind::Action&) {
        showMainWindow();
        return true;
    });
    // Has to come before createMainWindow, which reads the bus service's bridge key and connects
    // to the action handler and the action replies.
    InitServices(settings);
    if (!headless_)
        createMainWindow();
    // Over the main window.
    if (splash_)
        splash_->raise();
    // Follows the main window, because the tray control is given a pointer to it.
    if (!headless_)
        createTray();
    // Connected after InitServices, since handleUrl reaches into the control API and the bus
    // service.
    connect(this, &KestraneApp::openUrl, this, &KestraneApp::handleUrl);
    // Last of the start steps: the agents' progress and failures find their receivers connected
    // and the windows built.
    kitService_->start();
    if (headless_) {
        std::printf(
            "Kestrane is running without windows.\n"
            "  bus:    subscribers connect to %s, publishers to %s\n"
            "  agents: %s\n"
            "  log:    %s\n"
            "  bridge: %s\n",
            settings.bus.publish.c_str(), settings.bus.subscribe.c_str(), settings.agents.kitFolder.c_str(),
            logger::logFilePath(Utils::logsDir(), desktop::kLoggerName).c_str(),
            busService_->bridgeAddress().toString().toStdString().c_str());
        // Output to a pipe or file is buffered in blocks, so without the flush a script reading it
        // would wait for these lines.
        std::fflush(stdout);
    }
}

// The two architectures can differ, for example when a build for one processor runs under
// translation on another.
void KestraneApp::logStartBanner() {
    spdlog::info("Kestrane app started");
    spdlog::info("OS Version: {}", text(QSysInfo::prettyProductName()));
    spdlog::info("Build architecture: {}", text(QSysInfo::buildCpuArchitecture()));
    spdlog::info("Current architecture: {}", text(QSysInfo::currentCpuArchitecture()));
    spdlog::info("Core Version: {}", desktop::kApplicationVersion);
    spdlog::info("Frontend Version: {}", desktop::kFrontendVersion);
    spdlog::info("Chromium Version: {}", desktop::kChromiumVersion);
}

// Each service takes references or pointers to ones made above it: the bus service comes first,
// the action handler before the import and microphone services, the user services before the key
// binds, and the key binds before the action replies. A service moved upwards would receive a null
// pointer or a reference to nothing.
void KestraneApp::InitServices(const AppSettings& settings) {
    spdlog::debug("Starting BUS Service");
    busService_ =
        std::make_shared<BusService>(settings.bus, port_, accountServicesFor(*settings_), settings.frontendOrigins);
    // The bus runs from here on, while the agents that join it start at the end of run().
    busService_->start();
    connect(this, &KestraneApp::startLogin, busService_.get(), &BusService::onStartLogin);
    deepLinkHandler_ = std::make_unique<DeepLinkHandler>(settings.runtimeFolder);
    connect(deepLinkHandler_.get(), &DeepLinkHandler::deepLinkOpened, this, &KestraneApp::handleUrl);
    connect(deepLinkHandler_.get(), &DeepLinkHandler::restoreWindowsRequested, this, &KestraneApp::activateWindows);
    kitService_ = std::make_shared<KitService>(busService_, KitSettings{settings.bus, settings.agents});
    // The agents' progress moves the splash while it exists; the same bar later follows the page
    // load and is set to 1.0 when the microphone is found.
    connect(kitService_.get(), &KitService::notifyProgress, this, [this](float progress) {
        spdlog::info("Agents started: {}", progress);
        if (splash_)
            splash_->setProgress(progress);
    });
    connect(kitService_.get(), &KitService::initComplete, this, &KestraneApp::onInitComplete);
    connect(kitService_.get(), &KitService::processRespawnLimitReached, this, &KestraneApp::onRespawnLimitReached);
    connect(kitService_.get(), &KitService::agentSettingsMissing, this, &KestraneApp::onAgentSettingsMissing);
    connect(kitService_.get(), &KitService::virtualMicrophoneRefused, this, &KestraneApp::onVirtualMicrophoneMissing);
    // Another session holds the microphone. This closes as a failure, with advice of its own
    // instead of the text for a missing microphone.
    connect(kitService_.get(), &KitService::virtualMicrophoneInUse, this, [this] {
        closeWith(
            "Kestrane is already running for this sound server, in another session: only one Kestrane at a "
            "time can feed its virtual microphone.<br/>Close the other one and start Kestrane again.",
            true);
    });
    // The sign-in lambda reads controlApi_ on each call, because the control API is built further
    // down. Until then it passes port 0.
    appActionHandler_ = std::make_shared<AppActionHandler>(
        &Utils::buildSupportUrl,
        AppActionHandler::Places{[this] { return signInPageFor(*settings_, controlApi_ ? controlApi_->port() : 0); },
                                 &Utils::openSoundSettings});
    importServices_ = std::make_unique<ImportServices>(*busService_, *appActionHandler_, Utils::userCacheDir(),
                                                       Utils::cacheDir(), !headless_);
    vadService_ = std::make_unique<VADService>(busService_.get(), appActionHandler_.get());
    // The devices are asked for again after each page load, so the microphone can be found more
    // than once. The single shot keeps the control API from being opened and the page from being
    // loaded a second time.
    connect(vadService_.get(), &VADService::vadInstalled, this, &KestraneApp::onVirtualMicrophoneFound,
            Qt::SingleShotConnection);
    // Stays connected; the handler itself ignores the signal once the microphone has been found.
    connect(vadService_.get(), &VADService::vadNotInstalled, this, &KestraneApp::onVirtualMicrophoneMissing);
    audioSessionMonitor_ = std::make_unique<AudioSessionMonitor>(&Utils::getParentProcessName);
    connectActionsAndSessions(*busService_, *appActionHandler_, *audioSessionMonitor_);
    userServices_ = std::make_unique<UserServices>(*busService_, *settings_);
    // One client for the content service's and the account service's hosts, each pinned as its settings say.
    std::vector<PinnedHost> pinnedHosts = settings.pinnedHosts;
    for (PinnedHost& host : accountHostsFor(*settings_))
        pinnedHosts.push_back(std::move(host));
    restClient_ = std::make_unique<RestClient>(std::move(pinnedHosts));
    soundService_ = std::make_unique<SoundService>(busService_, busService_->getAuthTokenProvider(), restClient_.get(),
                                                   Utils::tamselDir());
    // The file dialog service and image converter are members of importServices_, so that object
    // has to live as long as something here uses them.
    contentService_ = std::make_unique<ContentService>(
        busService_->getAuthTokenProvider(), restClient_.get(), busService_.get(), &importServices_->fileDialogService,
        &importServices_->imageFileConverter, settings.contentServiceUrl, Utils::userCacheDir());
    connectContentServices(*busService_, *appActionHandler_, *soundService_, *contentService_);
    controlApi_ = std::make_unique<ControlApiSetup>(*busService_, *restClient_, *settings_);
    // The login service is optional, so a null pointer is a normal case here and in handleUrl.
    if (auto* login = controlApi_->loginService())
        connect(login, &ws::auth::LoginService::activateWindowsRequested, this, &KestraneApp::activateWindows);
    // Shares its handler with the main window's openURL signal, so both sources pass the same
    // scheme check.
    connect(appActionHandler_.get(), &IAppActionHandler::openUrlRequest, this, &KestraneApp::onOpenUrlRequest);
    // Holds during the start only: onInitComplete removes this connection, and onNetworkError
    // removes it on the first error.
    connect(busService_.get(), &IBusService::networkError, this, &KestraneApp::onNetworkError);
    nativeController_ = std::make_unique<NativeController>();
    connect(nativeController_.get(), &NativeController::systemSleep, this, &KestraneApp::onSystemSleep);
    connect(nativeController_.get(), &NativeController::systemWake, this, &KestraneApp::onSystemWake);
    keyBinds_ = std::make_unique<KeyBindServices>(*busService_, *appActionHandler_, commandDispatcher_,
                                                  userServices_->settingsService());
    telemetry_ = std::make_unique<TelemetryServices>(*settings_, *busService_, *busService_->getAuthTokenProvider(),
                                                     *audioSessionMonitor_);
    actionReplies_ = std::make_unique<AppActionReplies>(
        [this](rendeval::Message message) { busService_->onSendToRendeval(std::move(message)); }, *busService_,
        keyBinds_->listener);
    connect(appActionHandler_.get(), &IAppActionHandler::setDiscordDevice, actionReplies_.get(),
            &AppActionReplies::onSetDiscordDevice);
    // The question goes from the action handler to the permission checker, and the checker's
    // answer signal goes on to the action replies. The connections alone tie the three together.
    connect(appActionHandler_.get(), &IAppActionHandler::getMicrophoneAuthStatus, &keyBinds_->permissions,
            &DeviceAuthServiceChecker::checkMicrophoneAuthStatus);
    connect(&keyBinds_->permissions, &DeviceAuthServiceChecker::microphoneAuthStatus, actionReplies_.get(),
            &AppActionReplies::onMicrophoneAuthStatus);
    // The check behind this answer is set off by the key binds service when it is enabled, through
    // a connection made in the KeyBindServices constructor.
    connect(&keyBinds_->permissions, &DeviceAuthServiceChecker::accessibilityAuthStatus, actionReplies_.get(),
            &AppActionReplies::onAccessibilityAuthStatus);
}

// Needs port_ and the services in place. The page is not loaded here: onVirtualMicrophoneFound
// does that, so the window stays empty and hidden until then.
void KestraneApp::createMainWindow() {
    MainWindowSettings window;
    window.port = port_;
    window.bridgeKey = busService_->bridgeKey();
    window.browserCache = QString::fromStdString(Utils::browserCacheDir().string());
    window.browserPersistentStorage = QString::fromStdString(Utils::browserPersistentDir().string());
    // The same two folders that ImportServices was given, so that the window can show the images
    // kept there.
    window.imageFolders = {QString::fromStdString(Utils::userCacheDir().string()),
                           QString::fromStdString(Utils::cacheDir().string())};
    window.supportUrl = [] {
        return QUrl(QString::fromStdString(Utils::buildSupportUrl("menu")), QUrl::TolerantMode);
    };
    window.makeAboutDialog = [] { return new AboutDialog(); };
    mainWindow_ = std::make_unique<MainWindow>(std::move(window));
    connect(appActionHandler_.get(), &IAppActionHandler::mainWindowSizeChanged, mainWindow_.get(),
            &MainWindow::changeSize);
    // The page reports whole percents and the splash takes a fraction, so 45 becomes 0.45. The
    // splash may have faded away before the loading ends.
    connect(mainWindow_.get(), &MainWindow::loadingProgress, this, [this](int progress) {
        if (splash_)
            splash_->setProgress(static_cast<float>(progress) / 100.0F);
    });
    connect(mainWindow_.get(), &MainWindow::openURL, this, &KestraneApp::onOpenUrlRequest);
    connect(mainWindow_.get(), &MainWindow::frontendLoaded, this, &KestraneApp::onFrontendLoaded);
    connect(mainWindow_.get(), &MainWindow::notifyWindowMaximized, actionReplies_.get(),
            &AppActionReplies::onWindowsMaximizeStatusChanged);
}

// Runs after the first load and again after the reload that follows a wake. Each exchange clears
// its flag, so a request to show the window counts for one load.
void KestraneApp::onFrontendLoaded() {
    spdlog::info("The front end has loaded");
    // The page asks for the devices itself, but the virtual microphone's check answers from the new list too.
    vadService_->resetConnections();
    vadService_->requestAudioDevices();
    if (std::exchange(showMainWindowOnLoad_, false))
        showMainWindow();
    // The wake flag is cleared even if the window was minimized before the sleep, in which case it
    // is left alone. A window that was maximized gets that state back first, and showMainWindow
    // then takes its maximized branch.
    if (std::exchange(wokeFromSleep_, false) && !savedWindowState_.testFlag(Qt::WindowMinimized)) {
        mainWindow_->setWindowState(savedWindowState_);
        showMainWindow();
    }
}

void KestraneApp::onSystemSleep() {
    spdlog::info("The system is about to sleep!");
    // Saved before the sleep because the page is rebuilt on waking; onFrontendLoaded reads it
    // back.
    if (mainWindow_)
        savedWindowState_ = mainWindow_->windowState();
    controlApi_->disable();
    emit systemSleepRequested();
}

void KestraneApp::onSystemWake() {
    spdlog::info("The system is waking!");
    // A page that never loaded is left to its own start; only a loaded one is built anew.
    if (!mainWindow_ || !mainWindow_->isFrontendLoaded())
        return;
    // Set before the reload, since onFrontendLoaded looks at it when the new page is there.
    wokeFromSleep_ = true;
    mainWindow_->reloadFrontend();
}

// The splash is made even for a start in the tray, but is not shown then. It deletes itself once
// faded out, so splash_ has to be tested before each use.
void KestraneApp::showSplash(bool startInSystray) {
    splash_ = new SplashScreenWindow();
    connect(splash_, &SplashScreenWindow::finishedFadingOut, splash_, &QObject::deleteLater);
    if (!startInSystray) {
        splash_->show();
        // Lets the splash paint now; the start steps that follow keep the event loop from running.
        processEvents();
    }
}

// The icon is made visible in onVirtualMicrophoneFound, once there is a page that it can bring up.
void KestraneApp::createTray() {
    tray_ = new SystemTray(this);
    trayControl_ = std::make_unique<TrayWindowControl>(*tray_, nullptr);
    trayControl_->setMainWindow(mainWindow_.get());
    // Leads to the Quit event, so leaving from the tray runs the same closing steps as a forced
    // close.
    connect(tray_, &SystemTray::exit, this, &QCoreApplication::quit);
    connect(trayControl_.get(), &TrayWindowControl::showMainWindowRequested, this, &KestraneApp::showMainWindow);
    connect(this, &QGuiApplication::applicationStateChanged, trayControl_.get(),
            &TrayWindowControl::onApplicationStateChanged);
}

void KestraneApp::hideWindows() {
    if (splash_)
        splash_->hide();
    if (mainWindow_)
        mainWindow_->hide();
}

// Runs when both agents have joined the bus. It ends the phase in which a network error closes the
// program and begins the search for the microphone.
void KestraneApp::onInitComplete() {
    spdlog::info("All agents initialized (app open type: {})", boot_ ? 1 : 0);
    if (headless_) {
        // Agent 0 is the audio agent and agent 1 the content agent; the text depends on that
        // order.
        std::printf("Both agents joined the bus (audio agent pid %lld, content agent pid %lld).\n",
                    static_cast<long long>(kitService_->agent(0).processId()),
                    static_cast<long long>(kitService_->agent(1).processId()));
        std::fflush(stdout);
    }
    telemetry_->sendApplicationOpen(boot_);
    // True ends the start here: no device request, sign-in or deep link follows.
    if (telemetry_->offerNewerBuild(desktop::kApplicationVersion, headless_, [this] { hideWindows(); }))
        return;
    // No newer build: from here on the agents' errors are no reason to close, and the virtual microphone is
    // looked for.
    disconnect(busService_.get(), &IBusService::networkError, this, &KestraneApp::onNetworkError);
    // Comes before the device request, so the list can contain the endpoints. The Quit event hides
    // them again.
    showVirtualEndpoints();
    vadService_->requestAudioDevices();
    // The code is dropped after use, so it signs in once. It goes ahead of the deep link, which
    // may rely on the sign-in.
    if (pendingSignInCode_) {
        spdlog::info("Signing in to the built-in local service");
        emit startLogin(QString::fromStdString(*pendingSignInCode_));
        pendingSignInCode_.reset();
    }
    if (pendingDeepLink_) {
        handleUrl(*pendingDeepLink_);
        pendingDeepLink_.reset();
    }
}

void KestraneApp::onRespawnLimitReached() { closeWith(std::string(kInternalErrorMessage), true); }

void KestraneApp::onAgentSettingsMissing(const QString& agentName) { closeWith(agentSettingsMessage(agentName), true); }

// The reason is kept first, because the Quit event set off at the end reports it. The message box
// runs an event loop of its own, so other signals can arrive while it is open; quit() is reached
// when the user closes it.
void KestraneApp::closeWith(const std::string& message, bool failure) {
    forcedCloseReason_ = message;
    // Once set, the mark stays: a later close with failure false leaves it true.
    closedOnFailure_ = closedOnFailure_ || failure;
    // Keeps the splash and the main window from covering the message box.
    hideWindows();
    showEnrichedMessageBox(QString::fromStdString(message));
    quit();
}

void KestraneApp::onVirtualMicrophoneFound() {
    // Set first: from here on, a report that the microphone is missing no longer closes the
    // program.
    virtualMicrophoneFound_ = true;
    spdlog::info("The virtual microphone is there: the front end may load");
    // Has to precede the question for the port, where 0 stands for no port taken.
    controlApi_->listen();
    // The moment recording programs can open it, and the port the control API took of its list: a start
    // script waits for this line with a window as without one.
    if (const auto port = controlApi_->port(); port != 0)
        std::printf("The virtual microphone is there; the control API listens on ws://127.0.0.1:%u/v1.\n",
                    static_cast<unsigned>(port));
    else
        std::printf("The virtual microphone is there; the control API found no free port.\n");
    std::fflush(stdout);
    // On a start in the tray the page loads as well, but the window stays hidden until the tray, a
    // key bind or a link asks for it.
    if (mainWindow_) {
        mainWindow_->loadFrontend();
        showMainWindowOnLoad_ = !startInSystray_;
    }
    if (tray_)
        tray_->setVisible(true);
    if (splash_) {
        splash_->setProgress(1.0F);
        splash_->fadeOutLater();
    }
}

// Without a window or tray icon to come back to, a program that stayed would only hold the single-instance
// lock and keep the "start it again" of the message from doing anything.
void KestraneApp::onVirtualMicrophoneMissing() {
    if (!virtualMicrophoneFound_)
        closeWith(std::string(kVirtualMicrophoneMissingMessage), true);
}

void KestraneApp::onNetworkError(QString message) {
    // Disconnected before the message box opens: its event loop could deliver another network
    // error, which would open a second box.
    disconnect(busService_.get(), &IBusService::networkError, this, &KestraneApp::onNetworkError);
    spdlog::debug("Forced to quit: {}", text(message));
    // Closes the program but does not mark it as closed on a failure.
    closeWith(text(message), false);
}

// Takes links from the deep link handler, from the openUrl signal and from the one kept at the
// start. The router gets the actions as callbacks, and the purchase callback returns false when
// there is no login service.
void KestraneApp::handleUrl(QUrl url) {
    DeepLinkRouter router({[this](const QString& code) { emit startLogin(code); },
                           [this] { activateWindows(); },
                           [this] {
                               auto* login = controlApi_->loginService();
                               if (login != nullptr)
                                   login->onPurchaseCompleted();
                               return login != nullptr;
                           },
                           [this](rendeval::Message message) { busService_->onSendToRendeval(std::move(message)); },
                           [this](nlohmann::json command) {
                               return busService_->sendMessage(std::move(command),
                                                               bus::toNumber(bus::Channel::Commands));
                           }});
    router.handleUrl(url);
}

// Before the page has loaded, showMainWindow does nothing, and raising the splash is the visible
// answer.
void KestraneApp::activateWindows() {
    showMainWindow();
    if (splash_)
        splash_->raise();
}

// QUrl holds schemes in lower case, so an address written with "HTTPS" passes as well, while a
// "file" address is refused and logged.
void KestraneApp::onOpenUrlRequest(QUrl url) {
    // Only web pages go to the desktop's default handler, which would otherwise open local files or start the
    // handler of any scheme.
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        spdlog::error("Refusing to open '{}': only http and https addresses are opened", text(url.toString()));
        return;
    }
    QDesktopServices::openUrl(url);
}

// Does nothing until the page has loaded, so callers need not check and an empty window is not
// shown.
void KestraneApp::showMainWindow() {
    if (!mainWindow_ || !mainWindow_->isFrontendLoaded())
        return;
    mainWindow_->setVisible(true);
    // A maximized window needs its own call, since showNormal would shrink it.
    if (mainWindow_->isMinimized())
        mainWindow_->showNormal();
    else if (mainWindow_->isMaximized())
        mainWindow_->showMaximized();
    else
        mainWindow_->show();
    // Raising changes the stacking order and activating asks for the keyboard focus; the splash
    // comes last to stay in front.
    mainWindow_->raise();
    mainWindow_->activateWindow();
    if (splash_)
        splash_->activateWindow();
}

// For "a<br/>b" the terminal gets two lines, the log gets "a b" on one, and the box renders the
// break itself.
void KestraneApp::showEnrichedMessageBox(QString message) {
    // The line breaks are the message box's; a terminal and the log have their own.
    QString plain = message;
    plain.replace(QLatin1String("<br/>"), QLatin1String("\n"));
    // Works on a copy, because replace changes the string in place and the terminal still needs
    // its line breaks.
    spdlog::critical("{}", text(QString(plain).replace(QLatin1Char('\n'), QLatin1Char(' '))));
    if (headless_) {
        std::fprintf(stderr, "%s\n", text(plain).c_str());
        return;
    }
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(desktop::kDisplayName.data()), message);
    box.setTextFormat(Qt::RichText);
    box.exec();
}

}  // namespace kestrane

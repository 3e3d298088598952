// Kestrane, the desktop program: runs the bus broker, starts and watches the agents, and (with a display)
// its windows. Without a display it runs headless; Ctrl-C or SIGTERM take the orderly exit path.
#include "kestrane/bus/CrashReporter.hpp"
#include "kestrane/desktop/AppIdentity.hpp"
#include "kestrane/desktop/ApplicationRecords.hpp"
#include "kestrane/desktop/ContentServiceSettings.hpp"
#include "kestrane/desktop/KestraneApp.hpp"
#include "kestrane/desktop/LocalServiceSetup.hpp"
#include "kestrane/desktop/ProgramArguments.hpp"
#include "kestrane/desktop/SingleInstance.hpp"
#include "kestrane/desktop/utils/DataFolders.hpp"
#include "kestrane/desktop/utils/SystemUtils.hpp"
#include "kestrane/services/runtime/RuntimeFolder.hpp"
#include "kestrane/webview/UrlSchemeHandler.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <spdlog/spdlog.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using namespace kestrane;
namespace bus = agents::bus;

int stopPipe[2] = {-1, -1};
volatile std::sig_atomic_t stopAsked = 0;

void onStopSignal(int) {
    stopAsked = 1;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(stopPipe[1], &byte, 1);
}

// Ctrl-C and SIGTERM take the orderly exit path from the first moment on: before the event loop runs they are
// noted (stopAsked, and a byte in the pipe), and the loop ends as soon as it reads the pipe.
void noteStopSignals() {
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = &onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Ctrl-C and SIGTERM end the event loop, so the application object's exit path runs.
void quitOnStopSignals(QCoreApplication& application) {
    if (stopPipe[0] < 0)
        return;
    auto* notifier = new QSocketNotifier(stopPipe[0], QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, &application, [&application] { application.quit(); });
}

// Everything of ours has ended when this runs: the application object with its services, windows and agents.
// The libraries' exit-time destructors are left out. Qt Multimedia's (6.4) disconnects its PulseAudio
// connection without the lock of the loop thread that still serves it, and the two can meet inside libpulse,
// which then aborts the process ("Assertion 'm->io_events_please_scan == 0' failed") instead of a clean end;
// what the others would do (end threads, free memory, close sockets) the end of the process does as well.
[[noreturn]] void endProcess(int status) {
    // The log's last lines wait in its writer threads.
    spdlog::shutdown();
    std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
    // The leak check, which would have run after the destructors.
    __lsan_do_leak_check();
#endif
    std::_Exit(status);
}

bool set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// No display to show windows on: the offscreen platform, and no windows.
bool headless() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && std::strcmp(platform, "offscreen") == 0)
        return true;
    return !set("DISPLAY") && !set("WAYLAND_DISPLAY");
}

// The web engine's sandbox does not start for root; the web engine then calls exit() from deep inside
// (a container, CI). Either switch turns the sandbox off.
bool webEngineSandboxRefusesRoot() {
    if (::geteuid() != 0 || set("QTWEBENGINE_DISABLE_SANDBOX"))
        return false;
    const char* flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
    return flags == nullptr || std::strstr(flags, "--no-sandbox") == nullptr;
}

void startCrashReporting() {
    bus::CrashReporter::setRelease(std::string(desktop::kApplicationVersion));
    bus::CrashReporter::setDatabasePath(Utils::appCacheDir() / "crash-reports");
    bus::CrashReporter::setEnvironment(std::string(desktop::kCrashReportEnvironment));
    bus::CrashReporter::init();
    bus::CrashReporter::addBreadcrumb("Desktop started");
    bus::CrashReporter::setUserId(Utils::readMachineGuid());
}

int runProgram(int argc, char** argv) {
    const auto startTime = std::chrono::steady_clock::now();
    desktop::recordProgramStart(startTime);
    QCoreApplication::setApplicationName(QString::fromUtf8(desktop::kApplicationName.data()));
    // Windows without a title of their own take this one, and the others end with it.
    QGuiApplication::setApplicationDisplayName(QString::fromUtf8(desktop::kDisplayName.data()));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(desktop::kApplicationVersion.data()));
    QCoreApplication::setOrganizationName(QString::fromUtf8(desktop::kOrganizationName.data()));
    QCoreApplication::setOrganizationDomain(QString::fromUtf8(desktop::kOrganizationDomain.data()));

    desktop::ProgramArguments arguments;
    try {
        arguments = desktop::parseProgramArguments(std::vector<std::string>(argv, argv + argc),
                                                   (Utils::browserCacheDir() / "web").string());
    } catch (const desktop::CommandLineError& error) {
        std::fprintf(stderr, "%s\n%s", error.what(), desktop::programUsage().c_str());
        return 2;
    }
    if (auto handedOver = desktop::takeDeepLinkFromEnvironment(); !arguments.deepLink)
        arguments.deepLink = std::move(handedOver);
    if (arguments.help) {
        std::printf("%s", desktop::programUsage().c_str());
        return 0;
    }
    if (arguments.version) {
        std::printf("Kestrane %s\n", desktop::kApplicationVersion.data());
        return 0;
    }
    startCrashReporting();

    std::filesystem::path runtimeFolder;
    BusAddresses busAddresses;
    try {
        runtimeFolder = privateRuntimeFolder();
        busAddresses = configuredBusAddresses();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Kestrane cannot start: %s\n", error.what());
        return 1;
    }

    const bool noDisplay = headless();
    if (noDisplay)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache, true);
    QCoreApplication::setAttribute(Qt::AA_UseSoftwareOpenGL, true);

    std::vector<char*> vector;
    for (auto& argument : arguments.forApplication)
        vector.push_back(argument.data());
    int count = static_cast<int>(vector.size());
    vector.push_back(nullptr);

    SingleInstanceLock instance(runtimeFolder);
    // Only the instance that runs shows pages: a second start hands over to the running one whoever runs it.
    if (instance.acquired() && !noDisplay && webEngineSandboxRefusesRoot()) {
        std::fprintf(stderr,
                     "Kestrane runs as root, where its web engine's sandbox cannot start: run it as a normal "
                     "user, or set QTWEBENGINE_DISABLE_SANDBOX=1 to run its pages without the sandbox.\n");
        return 1;
    }
    // Only the instance that runs starts one, before the application's threads read the environment it sets.
    desktop::LocalServiceRun localService;
    if (instance.acquired()) {
        try {
            localService = desktop::startLocalServiceWhereNeeded(runtimeFolder, busAddresses);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "Kestrane cannot start: %s\n", error.what());
            return 1;
        }
    }

    // The web engine takes its schemes only before the application (and its first profile) is made.
    UrlSchemeHandler::registerSchemes();
    std::optional<QUrl> pendingLink;
    if (arguments.deepLink)
        pendingLink = QUrl(QString::fromStdString(*arguments.deepLink), QUrl::TolerantMode);
    KestraneApp application(count, vector.data(), arguments.boot, pendingLink);
    if (!instance.acquired()) {
        if (!Utils::restoreInstanceWindows(runtimeFolder))
            std::fprintf(stderr, "Kestrane already runs but did not answer\n");
        else if (arguments.deepLink && !sendDeepLinkToFirstInstance(runtimeFolder, *arguments.deepLink))
            std::fprintf(stderr, "Kestrane already runs but did not take the link\n");
        return 0;
    }

    // Only the instance that runs needs them: a second start hands its link over whatever they say.
    desktop::ContentServiceSettings contentService;
    try {
        contentService = desktop::configuredContentService();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Kestrane cannot start: %s\n", error.what());
        return 1;
    }

    AppSettings settings;
    settings.runtimeFolder = runtimeFolder;
    settings.bus = busAddresses;
    settings.headless = noDisplay;
    settings.desktopEntries = arguments.desktopEntries;
    settings.agents.kitFolder = Utils::executableDir() / "kit";
    settings.contentServiceUrl = contentService.url;
    settings.pinnedHosts = contentService.pinnedHosts;
    settings.signInCode = localService.signInCode;
    if (arguments.frontendOrigin)
        settings.frontendOrigins.push_back(QString::fromStdString(*arguments.frontendOrigin));
    quitOnStopSignals(application);
    // Asked to stop while starting: nothing has been started that the exit path would have to end.
    if (stopAsked)
        return 0;
    try {
        application.run(settings);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Kestrane cannot start: %s\n", error.what());
        return 1;
    }
    const int status = QApplication::exec();
    return application.closedOnFailure() ? 1 : status;
}

}  // namespace

int main(int argc, char** argv) {
    noteStopSignals();
    endProcess(runProgram(argc, argv));
}

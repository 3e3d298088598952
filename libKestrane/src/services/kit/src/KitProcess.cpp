#include "kestrane/services/kit/KitProcess.hpp"

#include "kestrane/bus/CrashReporter.hpp"
#include "kestrane/services/errors/ReportUnhandledException.hpp"
#include "kestrane/services/kit/StaleAgents.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <QTimer>

#include <algorithm>
#include <csignal>

namespace kestrane {

namespace {

constexpr std::chrono::milliseconds kKillWait{1000};

AgentRun runOf(const QProcessEnvironment& environment) {
    AgentRun run;
    for (const char* name : AgentRun::kEnvironmentNames)
        run.environment.emplace_back(name, environment.value(QString::fromUtf8(name)).toStdString());
    return run;
}

}  // namespace

KitProcess::KitProcess(const std::string& agentName, KitProcessSettings settings)
    : executableName_(fmt::format("Kestrane{}", agentName)), settings_(std::move(settings)) {
    setProcessChannelMode(QProcess::ForwardedChannels);
    setProcessEnvironment(settings_.environment);
    connect(this, &QProcess::finished, this, &KitProcess::handleProcessFinished);
}

KitProcess::~KitProcess() {
    if (state() == QProcess::NotRunning)
        return;
    if (waitForFinished(static_cast<int>(settings_.exitWait.count())))
        return;
    const auto text = fmt::format("{} did not shutdown in less than {}ms", executableName_, settings_.exitWait.count());
    spdlog::error("{}", text);
    agents::bus::CrashReporter::captureException(fmt::format("'{}' shutdown ", executableName_), text);
    disconnect(this, &QProcess::finished, nullptr, nullptr);
    kill();
    waitForFinished(static_cast<int>(kKillWait.count()));
}

std::filesystem::path KitProcess::executablePath() const { return settings_.kitFolder / executableName_; }

void KitProcess::start(const QStringList& arguments) {
    if (state() != QProcess::NotRunning || !respawnEnabled_ || restartPending_)
        return;
    const auto path = executablePath();
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        spdlog::warn("{} not found, skipping", executableName_);
        return;
    }
    // Only this run's leftovers: another run of the same build (another login, a test) keeps its agents.
    killStaleAgents(path, runOf(settings_.environment));
    spdlog::debug("Starting {}", executableName_);
    QProcess::start(QString::fromStdString(path.generic_string()), arguments, QIODevice::ReadWrite);
}

bool KitProcess::runOnce(const QStringList& arguments, std::chrono::milliseconds limit) const {
    QProcess once;
    once.setProcessChannelMode(QProcess::ForwardedChannels);
    once.setProcessEnvironment(settings_.environment);
    once.start(QString::fromStdString(executablePath().generic_string()), arguments);
    if (!once.waitForFinished(static_cast<int>(limit.count()))) {
        once.kill();
        once.waitForFinished(static_cast<int>(kKillWait.count()));
        return false;
    }
    return once.exitStatus() == QProcess::NormalExit && once.exitCode() == 0;
}

bool KitProcess::registerCrash() {
    const auto now = settings_.clock();
    spdlog::debug("Checking current {} crash times", crashTimes_.size());
    while (!crashTimes_.empty()) {
        const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - crashTimes_.front());
        spdlog::debug("Comparing crash time diff {} with {}", age.count(), settings_.crashWindow.count());
        if (age < settings_.crashWindow)
            break;
        crashTimes_.pop_front();
        spdlog::debug("Crash time {} dropped", age.count());
    }
    crashTimes_.push_back(now);
    return static_cast<int>(crashTimes_.size()) >= settings_.crashLimit;
}

void KitProcess::handleProcessFinished(int exitCode, QProcess::ExitStatus exitStatus) {
    except::reportUnhandledException("KitProcess::handleProcessFinished", [&] {
        // An audio agent whose sound server came after it may find another run's virtual microphone only then.
        const bool refusedLater = exitStatus == QProcess::NormalExit && exitCode == kVirtualMicrophoneInUseStatus;
        if ((!joined_ || refusedLater) && respawnEnabled_ && exitCode != SIGTERM)
            return handleFailedStart(exitCode, exitStatus);
        if (exitStatus == QProcess::NormalExit || exitCode == SIGTERM) {
            spdlog::debug("{} was shutdown correctly", executableName_);
            return;
        }
        if (!respawnEnabled_)
            return;
        handleCrash(fmt::format("Process '{}' crashed with code '{}'", executableName_, exitCode),
                    std::chrono::milliseconds(0));
    });
}

// An agent that cannot start (its sound server refuses it, its settings are wrong) would otherwise be
// started again at every poll for ever: each failure counts as a crash, and the restarts space out.
void KitProcess::handleFailedStart(int exitCode, QProcess::ExitStatus exitStatus) {
    // The statuses with which an agent says why it cannot start: starting it again would meet the same end.
    struct Refusal {
        int status;
        const char* reason;
        void (KitProcess::*signal)();
    };
    static constexpr Refusal kRefusals[] = {
        {kAgentSettingsMissingStatus, "its settings are incomplete", &KitProcess::settingsMissing},
        {kVirtualMicrophoneInUseStatus, "another run of Kestrane feeds the virtual microphone",
         &KitProcess::virtualMicrophoneInUse},
        {kVirtualMicrophoneRefusedStatus, "the sound server refuses to make the virtual microphone",
         &KitProcess::virtualMicrophoneRefused},
    };
    for (const Refusal& refusal : kRefusals) {
        if (exitStatus == QProcess::NormalExit && exitCode == refusal.status) {
            respawnEnabled_ = false;
            spdlog::error("{} cannot start: {}", executableName_, refusal.reason);
            emit(this->*refusal.signal)();
            return;
        }
    }
    const auto failed = exitStatus == QProcess::NormalExit
                            ? fmt::format("Process '{}' ended with status {} before it joined the bus",
                                          executableName_, exitCode)
                            : fmt::format("Process '{}' crashed with code '{}' before it joined the bus",
                                          executableName_, exitCode);
    // The delay doubles with each crash still in the window: 1, 2, 4, 8 times the first.
    const auto held = std::min<std::size_t>(crashTimes_.size(), 16);
    handleCrash(failed, settings_.firstRestartDelay * (1 << held));
}

void KitProcess::handleCrash(const std::string& crashed, std::chrono::milliseconds restartDelay) {
    spdlog::error("{}", crashed);
    agents::bus::CrashReporter::captureException(fmt::format("Process '{}' crashed", executableName_), crashed);
    if (registerCrash()) {
        respawnEnabled_ = false;
        const auto closing =
            fmt::format("Process '{}' crashed {} times in less than {} seconds, so the application was closed.",
                        executableName_, settings_.crashLimit, settings_.crashWindow.count());
        spdlog::error("{}", closing);
        agents::bus::CrashReporter::captureException(fmt::format("Process '{}' respawn limit reached", executableName_),
                                                     closing);
        emit respawnLimitReached();
        return;
    }
    if (restartDelay.count() == 0) {
        spdlog::warn("Restarting {} after {} crashes", executableName_, crashTimes_.size());
        start(arguments());
        return;
    }
    spdlog::warn("Restarting {} in {} ms after {} crashes", executableName_, restartDelay.count(), crashTimes_.size());
    restartPending_ = true;
    QTimer::singleShot(restartDelay, this, [this] {
        restartPending_ = false;
        start(arguments());
    });
}

}  // namespace kestrane

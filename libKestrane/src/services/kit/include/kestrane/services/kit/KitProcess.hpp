#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>

namespace kestrane {

// How an agent process is found, started and judged.
struct KitProcessSettings {
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // The folder holding the agent programs ("kit" beside the desktop program).
    std::filesystem::path kitFolder;
    // The agents' environment (the bus addresses among it).
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    Clock clock = &std::chrono::steady_clock::now;
    std::chrono::seconds crashWindow{300};
    int crashLimit = 5;
    // How long the destructor waits for the agent to end before it kills it.
    std::chrono::milliseconds exitWait{3000};
    // The wait before the restart after a start that failed; it doubles with each failure in the window.
    std::chrono::milliseconds firstRestartDelay{500};
};

// The exit status with which an agent says that its settings are incomplete (sysexits' EX_CONFIG): it
// cannot start until they are set, so it is not started again.
inline constexpr int kAgentSettingsMissingStatus = 78;
// The exit status with which the audio agent says that another run of Kestrane feeds the sound server's
// virtual microphone (sysexits' EX_UNAVAILABLE), at its start or when its sound server comes after it: it is
// not started again.
inline constexpr int kVirtualMicrophoneInUseStatus = 69;
// The exit status with which the audio agent says that the sound server refuses to make the virtual microphone
// (it loads no modules for its clients, or lacks the ones needed; sysexits' EX_NOPERM): starting it again
// would only meet the same refusal.
inline constexpr int kVirtualMicrophoneRefusedStatus = 77;

// One agent program ("Kestrane<name>" in the kit folder): started on request after stale copies of this
// user for the same bus (the addresses in `environment`) are ended, restarted at once when it crashes, given up on (respawnLimitReached) at the crashLimit-th
// crash within crashWindow. An exit with a status, or by SIGTERM, is an orderly end once the agent has joined
// the bus (markJoined, once for the program's life); before that, any end but SIGTERM is a failed start,
// which counts as a crash and is restarted after a delay that doubles each time. Main thread only.
class KitProcess : public QProcess {
    Q_OBJECT
public:
    KitProcess(const std::string& agentName, KitProcessSettings settings);
    // Waits up to exitWait for the agent to end, then kills it.
    ~KitProcess() override;

    // Starts the agent unless it runs, waits for a restart or respawning is off; a missing program is
    // logged and skipped.
    void start(const QStringList& arguments);
    // The agent has joined the bus: it can start, and from now on only its crashes are failures.
    void markJoined() { joined_ = true; }
    // Runs the agent's program once more beside the supervised one, with `arguments`, and waits up to
    // `limit` for it to end (it is killed then); true when it ended with status 0.
    bool runOnce(const QStringList& arguments, std::chrono::milliseconds limit) const;
    void setRespawnEnabled(bool enabled) { respawnEnabled_ = enabled; }
    bool respawnEnabled() const { return respawnEnabled_; }
    std::filesystem::path executablePath() const;
    const std::string& executableName() const { return executableName_; }

    // Records a crash now; true when the crashes inside the window reach the limit.
    bool registerCrash();

signals:
    void respawnLimitReached();
    // The agent ended with kAgentSettingsMissingStatus before it joined the bus.
    void settingsMissing();
    // The agent ended with kVirtualMicrophoneInUseStatus before it joined the bus.
    void virtualMicrophoneInUse();
    // The agent ended with kVirtualMicrophoneRefusedStatus before it joined the bus.
    void virtualMicrophoneRefused();

private slots:
    void handleProcessFinished(int exitCode, QProcess::ExitStatus exitStatus);

private:
    void handleCrash(const std::string& crashed, std::chrono::milliseconds restartDelay);
    void handleFailedStart(int exitCode, QProcess::ExitStatus exitStatus);

    std::string executableName_;
    KitProcessSettings settings_;
    bool respawnEnabled_ = true;
    bool joined_ = false;
    bool restartPending_ = false;
    std::deque<std::chrono::steady_clock::time_point> crashTimes_;
};

}  // namespace kestrane

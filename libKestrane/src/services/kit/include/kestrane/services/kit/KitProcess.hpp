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
};

// One agent program ("Kestrane<name>" in the kit folder): started on request after stale copies of this
// user for the same bus (the addresses in `environment`) are ended, restarted at once when it crashes, given up on (respawnLimitReached) at the crashLimit-th
// crash within crashWindow. An exit with a status, or by SIGTERM, is an orderly end. Main thread only.
class KitProcess : public QProcess {
    Q_OBJECT
public:
    KitProcess(const std::string& agentName, KitProcessSettings settings);
    // Waits up to exitWait for the agent to end, then kills it.
    ~KitProcess() override;

    // Starts the agent unless it runs or respawning is off; a missing program is logged and skipped.
    void start(const QStringList& arguments);
    void setRespawnEnabled(bool enabled) { respawnEnabled_ = enabled; }
    bool respawnEnabled() const { return respawnEnabled_; }
    std::filesystem::path executablePath() const;
    const std::string& executableName() const { return executableName_; }

    // Records a crash now; true when the crashes inside the window reach the limit.
    bool registerCrash();

signals:
    void respawnLimitReached();

private slots:
    void handleProcessFinished(int exitCode, QProcess::ExitStatus exitStatus);

private:
    std::string executableName_;
    KitProcessSettings settings_;
    bool respawnEnabled_ = true;
    std::deque<std::chrono::steady_clock::time_point> crashTimes_;
};

}  // namespace kestrane

#pragma once

#include "kestrane/testing/ChildProcess.hpp"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrane::testing {

// The sound servers that speak the PulseAudio protocol.
enum class SoundServerKind {
    PulseAudio,
    // PipeWire with its session manager (WirePlumber) and its PulseAudio server (pipewire-pulse), beside a
    // D-Bus session bus of their own: WirePlumber does not run without one.
    PipeWire,
};

const char* nameOf(SoundServerKind kind);

// A sound server of the test's own: its own runtime folder in a fresh temporary folder, the PulseAudio
// protocol on a socket there, the null sinks the test asks for, never exiting when idle; PulseAudio reads
// no configuration files (-n), PipeWire its installed defaults only. While it lives, the test process's
// environment points libpulse at it and nowhere else, so a user's running sound server is never touched;
// autospawning another server is switched off. Works as root (the daemons only warn). The destructor stops
// the server's processes by their pids, restores the environment and removes the folder.
class PrivatePulseAudio {
public:
    // `modules` are further modules loaded at every start, each a module name with its arguments
    // ("module-sine-source source_name=microphone"); `daemonOptions` are further options of the PulseAudio
    // daemon ("--disallow-module-loading"). Throws std::runtime_error when the daemon does not come up (its
    // log is in the message).
    explicit PrivatePulseAudio(const std::vector<std::string>& nullSinks = {},
                               const std::vector<std::string>& modules = {},
                               SoundServerKind kind = SoundServerKind::PulseAudio,
                               const std::vector<std::string>& daemonOptions = {});
    ~PrivatePulseAudio();

    PrivatePulseAudio(const PrivatePulseAudio&) = delete;
    PrivatePulseAudio& operator=(const PrivatePulseAudio&) = delete;

    // Stops the server's processes by their pids (SIGTERM), as a sound server goes away under its
    // clients; what was loaded after the start goes with it.
    void stop();
    // After stop: a new daemon on the same folder and socket, with the null sinks and modules of the
    // construction.
    // Throws std::runtime_error when it does not come up.
    void restart();

    const std::filesystem::path& folder() const { return folder_; }
    // "unix:<folder>/native", the value of PULSE_SERVER.
    std::string serverAddress() const;
    // The process that serves the PulseAudio protocol.
    pid_t pid() const { return daemon_->pid(); }
    SoundServerKind kind() const { return kind_; }
    // Every process of the server that handles audio: PipeWire's daemon and session manager beside its
    // PulseAudio server.
    std::vector<pid_t> audioProcesses() const;
    // The daemon's own log so far (for failure messages).
    std::string log() const;

    // Runs `pactl` with the given arguments against this daemon; returns its exit status.
    int pactl(const std::vector<std::string>& arguments) const;

    // Loads a module with its arguments ("source=a.monitor", "sink=b"); returns the module's index; throws
    // std::runtime_error when it fails.
    int loadModule(const std::string& module, const std::vector<std::string>& arguments) const;
    // Loads a null sink ("<name>.monitor" is its monitor source); `options` are further module arguments
    // such as "rate=48000". Returns the module's index; throws std::runtime_error when it fails.
    int loadNullSink(const std::string& name, const std::string& options = {}) const;
    // Unloads a module, so its devices go away as if unplugged.
    void unloadModule(int moduleIndex) const;

    // PipeWire only: runs its graph at cycles of `frames` (its quantum) whatever the streams ask for, as a
    // machine set to a long quantum does; 0 hands the choice back to the streams. Throws std::runtime_error
    // when the setting is refused.
    void forceQuantum(int frames) const;

    // Plays `samples` (mono floats at `sampleRate`) into `sink` while recording each of `sources`, and
    // goes on recording for `tail` after the end (the latency of whatever lies between). Returns one WAV
    // file per source, in the server's folder; throws std::runtime_error when the playing fails.
    std::vector<std::filesystem::path> playWhileRecording(
        const std::string& sink, const std::vector<float>& samples, int sampleRate,
        const std::vector<std::string>& sources, std::chrono::milliseconds tail = std::chrono::milliseconds(500));

    // Plays silence into each sink with 10 ms latency until the daemon stops, and returns once the sinks
    // run at that latency (after about two and a half seconds). A null sink that no client asks for low
    // latency renders in blocks of up to two seconds, so a stream on it starts late and gets its data in
    // bursts; a sound card does not, and stands-ins for sound cards should not either. Other sinks that
    // hold themselves at low latency (the virtual microphone) should exist before this is called.
    void keepAtLowLatency(const std::vector<std::string>& sinkNames);

private:
    void exportEnvironment();
    void restoreEnvironment();
    void startDaemon();
    void startPipeWire();
    void waitUntilReady();
    // Null sinks and modules PipeWire's server takes only once it runs.
    void loadStartModules();
    std::unique_ptr<ChildProcess> startSessionManager() const;
    // Until `server` accepts connections on `socketPath`; throws when it ends first or takes too long.
    void waitForSocket(const std::filesystem::path& socketPath, ChildProcess& server, const std::string& what) const;
    void waitForSessionManager();

    std::filesystem::path folder_;
    const SoundServerKind kind_;
    std::vector<std::string> startModules_;  // each a module name with its arguments
    std::vector<std::string> arguments_;
    // PipeWire's processes beside its PulseAudio server, in start order: the session bus, PipeWire, WirePlumber.
    std::vector<std::unique_ptr<ChildProcess>> helpers_;
    std::map<std::string, std::optional<std::string>> savedEnvironment_;
    std::unique_ptr<ChildProcess> daemon_;
    std::vector<std::unique_ptr<ChildProcess>> pacers_;
    int recordingCount_ = 0;
};

}  // namespace kestrane::testing

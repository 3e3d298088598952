#pragma once

#include "kestrane/testing/ChildProcess.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrane::testing {

// A PulseAudio daemon of the test's own: its own runtime folder in a fresh temporary folder, the native
// protocol on a socket there, the null sinks the test asks for, no configuration files read (-n), never
// exiting when idle. While it lives, the test process's environment points libpulse (and ALSA's pulse
// plugin, which uses libpulse) at it and nowhere else, so a user's running sound server is never touched;
// autospawning another server is switched off. Works as root (the daemon only warns). The destructor
// stops the daemon by its pid, restores the environment and removes the folder.
class PrivatePulseAudio {
public:
    // Throws std::runtime_error when the daemon does not come up (its log is in the message).
    explicit PrivatePulseAudio(const std::vector<std::string>& nullSinks = {});
    ~PrivatePulseAudio();

    PrivatePulseAudio(const PrivatePulseAudio&) = delete;
    PrivatePulseAudio& operator=(const PrivatePulseAudio&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    // "unix:<folder>/native", the value of PULSE_SERVER.
    std::string serverAddress() const;
    pid_t pid() const { return daemon_->pid(); }
    // The daemon's own log so far (for failure messages).
    std::string log() const;

    // Runs `pactl` with the given arguments against this daemon; returns its exit status.
    int pactl(const std::vector<std::string>& arguments) const;

private:
    void exportEnvironment();
    void restoreEnvironment();
    void waitUntilReady();

    std::filesystem::path folder_;
    std::map<std::string, std::optional<std::string>> savedEnvironment_;
    std::unique_ptr<ChildProcess> daemon_;
};

}  // namespace kestrane::testing

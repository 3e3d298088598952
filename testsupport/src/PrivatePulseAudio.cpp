/*
 * Runs a private sound server for tests, PulseAudio or PipeWire with its PulseAudio front end,
 * inside a temporary folder, and drives it with command line tools such as pactl and parecord. The
 * constructor points this process's environment at that folder before it starts the daemon, so the
 * daemon, the tools and PulseAudio clients in this process find the private server. Start-up polls
 * sockets and client listings until the server answers. stop() ends the processes, restart()
 * brings the server back with its starting modules, and the destructor also restores the
 * environment and removes the folder.
 */
#include "kestrane/testing/PrivatePulseAudio.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace kestrane::testing {

namespace {

// Applies to each wait on its own, so a PipeWire start with its four waits can take longer.
constexpr auto startTimeout = std::chrono::seconds(30);
// An idle null sink renders blocks of up to this length.
constexpr auto nullSinkLongestBlock = std::chrono::seconds(2);

std::filesystem::path makePrivateFolder() {
    // mkdtemp overwrites the six X's in place, so the string has to be writable and holds the real
    // name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrane-pulse-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("PrivatePulseAudio: cannot create a temporary folder");
    }
    return pattern;  // mkdtemp creates it with mode 0700, as PulseAudio wants its runtime folder
}

bool acceptsConnections(const std::filesystem::path& socketPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socketPath.string();
    // A path needs room for its end null too, which the zeroed address supplies; one that does not
    // fit counts as not accepting.
    if (path.size() >= sizeof(address.sun_path)) {
        return false;
    }
    path.copy(address.sun_path, path.size());
    const int descriptor = socket(AF_UNIX, SOCK_STREAM, 0);
    const bool connected = connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(descriptor);
    return connected;
}

}  // namespace

const char* nameOf(SoundServerKind kind) { return kind == SoundServerKind::PipeWire ? "PipeWire" : "PulseAudio"; }

// The entries of daemonOptions go only into the PulseAudio command line; PipeWire's start-up does
// not read arguments_. Null sinks are loaded before the other modules, so a module may refer to
// one of them.
PrivatePulseAudio::PrivatePulseAudio(const std::vector<std::string>& nullSinks, const std::vector<std::string>& modules,
                                     SoundServerKind kind, const std::vector<std::string>& daemonOptions)
    : folder_(makePrivateFolder()), kind_(kind) {
    std::filesystem::create_directories(folder_ / "home");
    // Without this, a client that finds no server could start a daemon of its own.
    std::ofstream(folder_ / "client.conf") << "autospawn = no\n";
    exportEnvironment();

    for (const auto& sink : nullSinks) {
        startModules_.push_back("module-null-sink sink_name=" + sink);
    }
    startModules_.insert(startModules_.end(), modules.begin(), modules.end());
    // -n leaves out the default start-up script, so only the modules named here are loaded, and
    // the idle time of -1 keeps the daemon running with no client connected.
    arguments_ = {"pulseaudio",
                  "-n",
                  "--daemonize=no",
                  "--exit-idle-time=-1",
                  "--use-pid-file=no",
                  "--disallow-exit",
                  "--log-target=stderr",
                  "-L",
                  "module-native-protocol-unix auth-anonymous=1 socket=" + (folder_ / "native").string()};
    for (const auto& module : startModules_) {
        arguments_.insert(arguments_.end(), {"-L", module});
    }
    arguments_.insert(arguments_.end(), daemonOptions.begin(), daemonOptions.end());
    try {
        // A constructor that throws gets no destructor call, so the catch block does the same
        // clean-up. The logs go with the folder; only text copied into the exception outlasts
        // them.
        startDaemon();
    } catch (...) {
        stop();
        restoreEnvironment();
        std::filesystem::remove_all(folder_);
        throw;
    }
}

PrivatePulseAudio::~PrivatePulseAudio() {
    // The processes end first, as they still use the folder; the error_code overload keeps a
    // failed removal from throwing out of the destructor.
    stop();
    restoreEnvironment();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void PrivatePulseAudio::startDaemon() {
    if (kind_ == SoundServerKind::PipeWire) {
        startPipeWire();
        return;
    }
    daemon_ = std::make_unique<ChildProcess>(arguments_, folder_ / "daemon.log");
    waitUntilReady();
}

// One after the other, each once the one before serves: WirePlumber ends at once (status 70, or 69) when it
// finds no session bus or no PipeWire to connect to, and on a busy machine it could get there first.
void PrivatePulseAudio::startPipeWire() {
    // The order in helpers_ matters elsewhere: audioProcesses() skips the first entry as the bus,
    // and waitForSessionManager() takes the last as WirePlumber.
    helpers_.push_back(
        std::make_unique<ChildProcess>(std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                                                "--address=unix:path=" + (folder_ / "bus").string()},
                                       folder_ / "dbus.log"));
    waitForSocket(folder_ / "bus", *helpers_.back(), "the session bus");
    helpers_.push_back(std::make_unique<ChildProcess>(std::vector<std::string>{"pipewire"}, folder_ / "pipewire.log"));
    waitForSocket(folder_ / "pipewire-0", *helpers_.back(), "PipeWire");
    helpers_.push_back(startSessionManager());
    daemon_ = std::make_unique<ChildProcess>(std::vector<std::string>{"pipewire-pulse"}, folder_ / "daemon.log");
    waitUntilReady();
    waitForSessionManager();
    loadStartModules();
}

std::unique_ptr<ChildProcess> PrivatePulseAudio::startSessionManager() const {
    return std::make_unique<ChildProcess>(std::vector<std::string>{"wireplumber"}, folder_ / "wireplumber.log");
}

// Tries to connect instead of looking for the file, since a socket file can exist before its
// server listens. A server that ends early is reported at once and not after the full timeout.
void PrivatePulseAudio::waitForSocket(const std::filesystem::path& socketPath, ChildProcess& server,
                                      const std::string& what) const {
    const auto deadline = std::chrono::steady_clock::now() + startTimeout;
    while (!acceptsConnections(socketPath)) {
        if (const auto status = server.poll()) {
            throw std::runtime_error("PrivatePulseAudio: " + what + " ended with status " + std::to_string(*status) +
                                     " before it served:\n" + log());
        }
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("PrivatePulseAudio: " + what + " did not serve on " + socketPath.string() +
                                     " within " + std::to_string(startTimeout.count()) + " s:\n" + log());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// pipewire-pulse is started without the -L modules, so they are loaded through pactl once it
// serves. Splitting at white space turns "module-null-sink sink_name=a" into the arguments
// load-module, module-null-sink and sink_name=a.
void PrivatePulseAudio::loadStartModules() {
    for (const auto& module : startModules_) {
        std::vector<std::string> arguments{"load-module"};
        std::istringstream words(module);
        for (std::string word; words >> word;) {
            arguments.push_back(word);
        }
        if (pactl(arguments) != 0) {
            throw std::runtime_error("PrivatePulseAudio: cannot load " + module + ":\n" + log());
        }
    }
}

// Without its session manager PipeWire links no stream to a device. A session manager that ends before it
// shows up is started again, a few times; each end is named in the failure, beside what it wrote.
void PrivatePulseAudio::waitForSessionManager() {
    constexpr int sessionManagerStarts = 3;
    std::string ends;
    int starts = 1;
    const auto listing = folder_ / "clients.txt";
    // One deadline covers all the starts together; starting the manager again does not extend it.
    const auto deadline = std::chrono::steady_clock::now() + startTimeout;
    for (;;) {
        ChildProcess::run({"pw-cli", "ls", "Client"}, listing);
        std::ifstream file(listing);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (text.find("WirePlumber") != std::string::npos) {
            return;
        }
        // A reference, so that the new process below replaces the ended one in helpers_ and stop()
        // ends it too.
        auto& manager = helpers_.back();
        if (const auto status = manager->poll()) {
            ends += "WirePlumber ended with status " + std::to_string(*status) + "\n";
            if (starts == sessionManagerStarts) {
                throw std::runtime_error("PrivatePulseAudio: PipeWire's session manager did not start in " +
                                         std::to_string(starts) + " starts:\n" + ends + log());
            }
            manager = startSessionManager();
            ++starts;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("PrivatePulseAudio: PipeWire's session manager did not start within " +
                                     std::to_string(startTimeout.count()) + " s:\n" + ends + log());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Clients go before the servers they use, and the helpers end in the reverse order of their start,
// the session bus last. It may be called again: the lists are then empty, and a daemon already
// seen to end is not signalled.
void PrivatePulseAudio::stop() {
    pacers_.clear();
    if (daemon_) {
        daemon_->stop(SIGTERM);
    }
    while (!helpers_.empty()) {
        helpers_.back()->stop(SIGTERM);
        helpers_.pop_back();
    }
}

// Only the starting modules come back: those from loadModule() are lost with the old daemon, and
// keepAtLowLatency() has to be called again. Folder and environment stay, so clients find the new
// server at the same address.
void PrivatePulseAudio::restart() {
    stop();
    startDaemon();
}

std::vector<pid_t> PrivatePulseAudio::audioProcesses() const {
    std::vector<pid_t> processes{daemon_->pid()};
    // The session bus carries no audio.
    for (std::size_t helper = 1; helper < helpers_.size(); ++helper) {
        processes.push_back(helpers_[helper]->pid());
    }
    return processes;
}

std::string PrivatePulseAudio::serverAddress() const { return "unix:" + (folder_ / "native").string(); }

std::string PrivatePulseAudio::log() const {
    // Each under its name: an empty one says so, and hides none after it.
    std::string text;
    for (const char* name : {"daemon.log", "pipewire.log", "wireplumber.log", "dbus.log"}) {
        if (std::ifstream file(folder_ / name); file) {
            const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            text += std::string("--- ") + name + (content.empty() ? " (empty)\n" : "\n") + content;
        }
    }
    return text;
}

// Finds the private server through the exported PULSE_SERVER, and returns pactl's exit status, 0
// for success. Its output is added to pactl.log, which log() does not show.
int PrivatePulseAudio::pactl(const std::vector<std::string>& arguments) const {
    std::vector<std::string> command{"pactl"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return ChildProcess::run(command, folder_ / "pactl.log");
}

// With PulseAudio the first test is already true, so it throws without running pw-metadata.
void PrivatePulseAudio::forceQuantum(int frames) const {
    if (kind_ != SoundServerKind::PipeWire ||
        ChildProcess::run({"pw-metadata", "-n", "settings", "0", "clock.force-quantum", std::to_string(frames)},
                          folder_ / "pw-metadata.log") != 0) {
        throw std::runtime_error("PrivatePulseAudio: cannot set PipeWire's quantum to " + std::to_string(frames));
    }
}

// pactl prints the new module's index, which is captured in a file and read back; unloadModule()
// takes that number.
int PrivatePulseAudio::loadModule(const std::string& module, const std::vector<std::string>& arguments) const {
    const auto output = folder_ / "module-index";
    // ChildProcess opens its log for appending, so without this an index left by an earlier call
    // would be read first.
    std::filesystem::remove(output);
    std::vector<std::string> command{"pactl", "load-module", module};
    command.insert(command.end(), arguments.begin(), arguments.end());
    int index = -1;
    if (ChildProcess::run(command, output) != 0 || !(std::ifstream(output) >> index)) {
        throw std::runtime_error("PrivatePulseAudio: cannot load " + module);
    }
    return index;
}

int PrivatePulseAudio::loadNullSink(const std::string& name, const std::string& options) const {
    std::vector<std::string> arguments{"sink_name=" + name};
    if (!options.empty()) {
        arguments.push_back(options);
    }
    return loadModule("module-null-sink", arguments);
}

void PrivatePulseAudio::unloadModule(int moduleIndex) const {
    if (pactl({"unload-module", std::to_string(moduleIndex)}) != 0) {
        throw std::runtime_error("PrivatePulseAudio: cannot unload module " + std::to_string(moduleIndex));
    }
}

// Plays mono float samples into a sink while each source is recorded to a WAV file of its own. The
// recorders are started before the player. The files come back in the order of sources and last
// until this object is destroyed.
std::vector<std::filesystem::path> PrivatePulseAudio::playWhileRecording(const std::string& sink,
                                                                         const std::vector<float>& samples,
                                                                         int sampleRate,
                                                                         const std::vector<std::string>& sources,
                                                                         std::chrono::milliseconds tail) {
    const auto played = folder_ / "played.f32";
    {
        std::ofstream out(played, std::ios::binary);
        out.write(reinterpret_cast<const char*>(samples.data()),
                  static_cast<std::streamsize>(samples.size() * sizeof(float)));
    }
    std::vector<std::filesystem::path> recordings;
    std::vector<std::unique_ptr<ChildProcess>> recorders;
    for (const auto& source : sources) {
        // The running count gives each recording a new name, so a later call leaves earlier ones
        // alone.
        recordings.push_back(folder_ / ("recording-" + std::to_string(recordingCount_++) + ".wav"));
        recorders.push_back(std::make_unique<ChildProcess>(
            std::vector<std::string>{"parecord", "-d", source, "--file-format=wav", recordings.back().string()}));
    }
    ChildProcess player({"paplay", "--raw", "--format=float32le", "--channels=1",
                         "--rate=" + std::to_string(sampleRate), "-d", sink, played.string()});
    const auto playedToEnd = player.waitFor(std::chrono::seconds(120));
    // Sound still in the server's buffers needs this time to reach the recorders.
    std::this_thread::sleep_for(tail);
    for (auto& recorder : recorders) {
        recorder->stop(SIGINT);  // parecord completes the WAV header when interrupted
    }
    // Checked only after the recorders are stopped. When paplay outlasts its 120 s there is no
    // value, which also differs from 0 and throws.
    if (playedToEnd != 0) {
        throw std::runtime_error("PrivatePulseAudio: cannot play into " + sink);
    }
    return recordings;
}

void PrivatePulseAudio::keepAtLowLatency(const std::vector<std::string>& sinkNames) {
    for (const auto& sinkName : sinkNames) {
        const auto log = folder_ / ("pacer-" + sinkName + ".log");
        // Stays in pacers_ and plays zeros until stop(), so the sink always has a stream that asks
        // for 10 ms of latency.
        pacers_.push_back(std::make_unique<ChildProcess>(
            std::vector<std::string>{"pacat", "-v", "-d", sinkName, "--latency-msec=10", "--raw", "/dev/zero"}, log));
        // pacat says so once its stream runs.
        const auto deadline = std::chrono::steady_clock::now() + startTimeout;
        for (;;) {
            std::ifstream file(log);
            const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            if (text.find("Stream successfully created") != std::string::npos) {
                break;
            }
            if (pacers_.back()->poll() || std::chrono::steady_clock::now() > deadline) {
                throw std::runtime_error("PrivatePulseAudio: cannot play into " + sinkName + ":\n" + text);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // The sink takes up the low latency only after the block it was rendering when the stream came.
    std::this_thread::sleep_for(nullSinkLongestBlock + std::chrono::milliseconds(500));
}

void PrivatePulseAudio::exportEnvironment() {
    // The daemon inherits these too: HOME and the XDG folders keep it away from the user's files.
    std::map<std::string, std::string> values{
        {"PULSE_SERVER", serverAddress()},      {"PULSE_RUNTIME_PATH", folder_.string()},
        {"PULSE_STATE_PATH", folder_.string()}, {"PULSE_CLIENTCONFIG", (folder_ / "client.conf").string()},
        {"XDG_RUNTIME_DIR", folder_.string()},  {"XDG_CONFIG_HOME", (folder_ / "home").string()},
        {"HOME", (folder_ / "home").string()},  {"PIPEWIRE_RUNTIME_DIR", folder_.string()},
    };
    // Only PipeWire mode runs a bus on this path, so for PulseAudio the caller's bus address stays
    // as it is.
    if (kind_ == SoundServerKind::PipeWire) {
        values.emplace("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder_ / "bus").string());
    }
    for (const auto& [name, value] : values) {
        const char* previous = std::getenv(name.c_str());
        // Copied before setenv, which may invalidate the pointer from getenv. No value means the
        // variable was not set, so restoring removes it instead of leaving it empty.
        savedEnvironment_[name] = previous ? std::optional<std::string>(previous) : std::nullopt;
        setenv(name.c_str(), value.c_str(), 1);
    }
}

// The environment belongs to the whole process, so objects whose lives overlap must be destroyed
// in the reverse order of their creation, or the variables end up with the values of a server
// already gone.
void PrivatePulseAudio::restoreEnvironment() {
    for (const auto& [name, value] : savedEnvironment_) {
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
    savedEnvironment_.clear();
}

void PrivatePulseAudio::waitUntilReady() {
    // Modules given with -L are all loaded before the daemon serves its first client, so a client that
    // connects sees every sink asked for.
    const auto deadline = std::chrono::steady_clock::now() + startTimeout;
    while (!acceptsConnections(folder_ / "native") || pactl({"info"}) != 0) {
        if (daemon_->poll() || std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("PrivatePulseAudio: the daemon did not start:\n" + log());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace kestrane::testing

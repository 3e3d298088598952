// The package on a fresh, minimal Debian 12 (`make test-install`, label install, not part of `make test`): a root
// made with debootstrap from the package registry, the package installed there with apt and without
// Recommends, and the installed program started by a user of that system on a sound server of their own with
// no configuration at all, as a user who opens it from the menu starts it. It needs root, the registry and a few
// minutes (docs/testing.md).
#include "PackageFiles.hpp"
#include "ServerRig.hpp"
#include "VirtualMicrophoneTone.hpp"
#include "kestrane/testing/CheckoutPaths.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/Eventually.hpp"
#include "kestrane/testing/ScratchFolder.hpp"
#include "kestrane/testing/TextFile.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sys/mount.h>
#include <unistd.h>

namespace kestrane::packaging {
namespace {

using nlohmann::json;

// The example voice "higher" lifts the pitch by this ratio.
constexpr double kHigherRatio = 1.4;
// The user of the fresh system, and their private runtime folder there.
constexpr const char* kUser = "kestrane-user";
constexpr const char* kRuntime = "/run/user/64125";

// The registry debootstrap and apt take Debian from; KESTRANE_DEBIAN_MIRROR names another.
std::string mirror() {
    const char* named = std::getenv("KESTRANE_DEBIAN_MIRROR");
    return named != nullptr && *named != '\0' ? named : "http://deb.debian.org/debian";
}

// The system's kernel folders inside the root while the test uses it; they go again at its end whatever happened.
class Mounts {
public:
    explicit Mounts(const std::filesystem::path& root) {
        for (const char* folder : {"/proc", "/sys", "/dev", "/dev/pts", "/dev/shm"}) {
            const auto target = root / (folder + 1);
            std::filesystem::create_directories(target);
            if (::mount(folder, target.c_str(), nullptr, MS_BIND, nullptr) == 0)
                mounted_.insert(mounted_.begin(), target);
            else
                ADD_FAILURE() << "cannot bind " << folder << " into the root";
        }
    }
    // The root is removed after this: a folder still bound there would be removed with it, the system's own.
    ~Mounts() {
        for (const auto& target : mounted_) {
            if (::umount2(target.c_str(), MNT_DETACH) != 0) {
                std::fprintf(stderr, "cannot unbind %s: ending before the root is removed\n", target.c_str());
                std::abort();
            }
        }
    }
    Mounts(const Mounts&) = delete;
    Mounts& operator=(const Mounts&) = delete;

private:
    std::vector<std::filesystem::path> mounted_;
};

// A command run inside the root, as root or, given a user, as that user with only the environment given.
std::vector<std::string> inRoot(const std::filesystem::path& root, const std::vector<std::string>& command,
                                const std::string& user = {}, const std::vector<std::string>& environment = {}) {
    std::vector<std::string> full{"chroot"};
    if (!user.empty())
        full.push_back("--userspec=" + user + ":" + user);
    full.push_back(root.string());
    full.insert(full.end(), {"env", "-i", "PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C.UTF-8"});
    if (user.empty())
        full.push_back("DEBIAN_FRONTEND=noninteractive");
    full.insert(full.end(), environment.begin(), environment.end());
    full.insert(full.end(), command.begin(), command.end());
    return full;
}

// Every file and folder of `folders` below the root, with its size and time: what the run may not change.
std::map<std::string, std::string> filesIn(const std::filesystem::path& root, const std::vector<std::string>& folders) {
    std::map<std::string, std::string> files;
    for (const auto& folder : folders) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
            std::error_code error;
            const auto status = entry.symlink_status(error);
            std::string state = std::to_string(static_cast<int>(status.type()));
            if (status.type() == std::filesystem::file_type::regular)
                state += " " + std::to_string(entry.file_size(error)) + " " +
                         std::to_string(entry.last_write_time(error).time_since_epoch().count());
            files[entry.path().string().substr(root.string().size())] = state;
        }
    }
    return files;
}

// A sound server of the user's own inside the root, where libpulse looks by default ($XDG_RUNTIME_DIR/pulse/
// native): speakers, and a microphone that hears the 220 Hz test tone. The test reaches it from outside with
// PULSE_SERVER set to its socket.
class UsersSoundServer {
public:
    explicit UsersSoundServer(const std::filesystem::path& root, const std::filesystem::path& folder)
        : socket_(root / (std::string(kRuntime) + "/pulse/native").substr(1)),
          daemon_(inRoot(root,
                         {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                          "--log-target=stderr", "-L", "module-native-protocol-unix auth-anonymous=1", "-L",
                          "module-null-sink sink_name=speakers", "-L", "module-null-sink sink_name=microphone_feed",
                          "-L", "module-sine sink=microphone_feed frequency=220", "-L",
                          "module-remap-source source_name=microphone master=microphone_feed.monitor"},
                         kUser, {"HOME=/home/kestrane-user", std::string("XDG_RUNTIME_DIR=") + kRuntime}),
                  folder / "pulseaudio.log") {
        ::setenv("PULSE_SERVER", ("unix:" + socket_.string()).c_str(), 1);
        started_ = testing::eventually([&] { return pactl({"info"}) == 0; }, std::chrono::seconds(30)) &&
                   pactl({"set-default-source", "microphone"}) == 0 && pactl({"set-default-sink", "speakers"}) == 0;
    }
    ~UsersSoundServer() { daemon_.stop(SIGTERM, std::chrono::seconds(10)); }

    bool started() const { return started_; }
    static int pactl(const std::vector<std::string>& arguments) {
        std::vector<std::string> command{"pactl"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return testing::ChildProcess::run(command);
    }

private:
    std::filesystem::path socket_;
    testing::ChildProcess daemon_;
    bool started_ = false;
};

// The first match's group of `pattern` in `text`, or empty.
std::string found(const std::string& text, const std::string& pattern) {
    std::smatch match;
    return std::regex_search(text, match, std::regex(pattern)) ? match[1].str() : std::string();
}

TEST(FreshInstall, TheProgramWorksWithNoConfigurationOnAMinimalDebianWithoutRecommendsAndGoesWithoutTrace) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "debootstrap, chroot and apt need root";
    ASSERT_TRUE(std::filesystem::is_regular_file(kPackage)) << kPackage << " is missing: make package builds it";
    ScratchFolder folder;
    const auto root = folder.path() / "debian";
    const auto log = [&](const char* name) { return folder.path() / name; };

    ASSERT_EQ(testing::ChildProcess::run({"debootstrap", "--variant=minbase", "bookworm", root.string(), mirror()},
                                         log("debootstrap.log")),
              0)
        << readText(log("debootstrap.log"));
    const Mounts mounts(root);
    std::filesystem::copy_file(kPackage, root / "tmp" / std::filesystem::path(kPackage).filename());
    std::filesystem::copy_file("/etc/resolv.conf", root / "etc/resolv.conf",
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(testing::ChildProcess::run(inRoot(root, {"apt-get", "update"}), log("update.log")), 0)
        << readText(log("update.log"));
    const auto before = filesIn(root, {"usr", "etc", "var/lib/dpkg/info"});
    const std::string installed = "/tmp/" + std::filesystem::path(kPackage).filename().string();
    ASSERT_EQ(testing::ChildProcess::run(
                  inRoot(root, {"apt-get", "install", "-y", "--no-install-recommends", installed}), log("install.log")),
              0)
        << readText(log("install.log"));
    // The maintainer script could check this processor (what it found of AVX2 and FMA is this machine's affair).
    EXPECT_THAT(readText(log("install.log")), Not(HasSubstr("could not check whether this processor")));

    ASSERT_EQ(testing::ChildProcess::run(inRoot(root, {"useradd", "--create-home", "--uid", "64125", kUser})), 0);
    std::filesystem::create_directories(root / (std::string(kRuntime) + "/pulse").substr(1));
    ASSERT_EQ(testing::ChildProcess::run(inRoot(root, {"chown", "-R", std::string(kUser) + ":" + kUser, kRuntime})), 0);
    ::chmod((root / std::string(kRuntime).substr(1)).c_str(), 0700);
    const auto packaged = filesIn(root, {"usr", "etc"});

    UsersSoundServer sound(root, folder.path());
    ASSERT_TRUE(sound.started()) << readText(log("pulseaudio.log"));
    testing::ChildProcess program(
        inRoot(root, {"kestrane"}, kUser, {"HOME=/home/kestrane-user", std::string("XDG_RUNTIME_DIR=") + kRuntime}),
        log("kestrane.log"));
    const auto output = [&] { return readText(log("kestrane.log")); };
    ASSERT_TRUE(testing::eventually(
        [&] { return output().find("The virtual microphone is there") != std::string::npos || program.poll(); },
        std::chrono::seconds(180)))
        << output();
    const auto ended = program.poll();
    ASSERT_FALSE(ended) << "the program ended with status " << ended.value_or(0) << ": " << output();
    EXPECT_THAT(programsRunningFrom(root),
                ::testing::IsSupersetOf({HasSubstr("/usr/lib/kestrane/Kestrane"),
                                         HasSubstr("/usr/lib/kestrane/kit/KestraneAudioAgent"),
                                         HasSubstr("/usr/lib/kestrane/kit/KestraneCDSAgent"),
                                         HasSubstr("/usr/lib/kestrane/kit/kestrane-local-service")}))
        << output();

    // The local service's catalogue and the controller key it allows, in its log in the user's runtime folder.
    const auto serviceLog = found(output(), "its log, with their ids: (\\S+)\n");
    ASSERT_FALSE(serviceLog.empty()) << output();
    const auto catalogue = readText(root / serviceLog.substr(1));
    const auto higher = found(catalogue, "voice (\\S+) higher\n");
    const auto controllerKey = found(catalogue, "controller-key (\\S+)\n");
    ASSERT_FALSE(higher.empty() || controllerKey.empty()) << catalogue;
    const auto port = found(output(), "listens on ws://127\\.0\\.0\\.1:(\\d+)/v1");
    ASSERT_FALSE(port.empty()) << output();

    // The microphone through the program into the virtual microphone, as the window starts it.
    const auto bus = "ipc://" + (root / (std::string(kRuntime) + "/kestrane").substr(1)).string();
    const std::vector<std::string> client{(buildTree() / "tools/bus-client/kestrane-bus").string(),
                                          "--pub",   bus + "/bus-pub", "--sub", bus + "/bus-sub", "--timeout", "20000",
                                          "StartAudioStreaming", "microphone"};
    ASSERT_TRUE(testing::eventually([&] { return testing::ChildProcess::run(client, log("stream.log")) == 0; },
                                    std::chrono::seconds(60)))
        << readText(log("stream.log"));
    EXPECT_TRUE(audioagent::testrig::toneHeardWithin(folder.path(), 220.0, std::chrono::seconds(60))) << output();

    // A stream deck registers with the allowed key and picks the voice by its id.
    const json script = json::array({{{"open", "deck"}, {"path", "/v1"}},
                                     {{"recv", "deck"}},
                                     {{"send", "deck"}, {"json", wstest::registration("r", controllerKey)}},
                                     {{"recv", "deck"}},
                                     {{"send", "deck"}, {"json", wstest::request("v", "loadVoice", {{"voiceId", higher}})}},
                                     {{"recv", "deck"}}});
    std::vector<json> deck;
    EXPECT_TRUE(testing::eventually(
        [&] {
            deck = wstest::receivedBy(wstest::drive(static_cast<std::uint16_t>(std::stoi(port)), script), "deck");
            return deck.size() == 3 && deck[1].dump().find("\"code\":200") != std::string::npos;
        },
        std::chrono::seconds(90)))
        << json(deck).dump() << output();
    EXPECT_TRUE(audioagent::testrig::toneHeardWithin(folder.path(), 220.0 * kHigherRatio, std::chrono::seconds(60)))
        << json(deck).dump() << output();

    EXPECT_EQ(program.stop(SIGTERM, std::chrono::seconds(60)), 0) << output();
    EXPECT_THAT(programsRunningFrom(root), ::testing::ElementsAre(HasSubstr("/usr/bin/pulseaudio")));
    std::string modules = outputOf({"pactl", "list", "short", "modules"}, folder.path());
    EXPECT_THAT(modules, Not(HasSubstr("kestrane"))) << modules;
    EXPECT_EQ(filesIn(root, {"usr", "etc"}), packaged) << "the run wrote under /usr or /etc";

    int status = 0;
    const auto purge = outputOf(inRoot(root, {"apt-get", "purge", "-y", "kestrane"}), folder.path(), &status);
    EXPECT_EQ(status, 0) << purge;
    // Nothing of the package's is left, nor anything else of Kestrane's the installation made beside its
    // dependencies.
    std::vector<std::string> left;
    for (const auto& file : packagedFiles(folder.path())) {
        if (std::filesystem::exists(std::filesystem::symlink_status(root / file.relative_path())))
            left.push_back(file.string());
    }
    for (const auto& [path, state] : filesIn(root, {"usr", "etc", "var/lib/dpkg/info"})) {
        if (!before.contains(path) && path.find("kestrane") != std::string::npos)
            left.push_back(path);
    }
    EXPECT_THAT(left, IsEmpty());
}

}  // namespace
}  // namespace kestrane::packaging

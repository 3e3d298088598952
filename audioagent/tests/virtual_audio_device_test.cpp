#include "kestrane/audioagent/AudioDeviceEnumerator.hpp"
#include "kestrane/audioagent/VirtualAudioDevice.hpp"
#include "kestrane/audioagent/VirtualMicrophoneOwnership.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/PrivatePulseAudio.hpp"
#include "kestrane/testing/SignalMeasurement.hpp"

#include "kestrane/testing/Eventually.hpp"
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <optional>
#include <pulse/pulseaudio.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <thread>

namespace kestrane::audioagent {
namespace virtual_audio_device_test {

using namespace std::chrono_literals;

using testing::eventually;

std::optional<AudioDevice> deviceNamed(PulseAudioConnection& connection, std::string_view name) {
    AudioDeviceEnumerator enumerator(connection);
    for (auto& device : enumerator.devices()) {
        if (device.uniqueDeviceId == name) {
            return device;
        }
    }
    return std::nullopt;
}

bool sinkExists(PulseAudioConnection& connection, std::string_view name) {
    const auto device = deviceNamed(connection, name);
    return device && device->type == AudioDeviceType::Output;
}

bool sourceExists(PulseAudioConnection& connection, std::string_view name) {
    const auto device = deviceNamed(connection, name);
    return device && device->type == AudioDeviceType::Input;
}

// The server names of the sinks and sources of the virtual microphone, however many there are ("name.2"
// for a second one), monitors left out.
std::vector<std::string> virtualMicrophoneDevices(PulseAudioConnection& connection) {
    AudioDeviceEnumerator enumerator(connection);
    std::vector<std::string> names;
    for (const auto& device : enumerator.devices()) {
        const auto& name = device.uniqueDeviceId;
        if (name.rfind(VirtualAudioDevice::sinkName, 0) == 0 && name.find(".monitor") == std::string::npos) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string defaultSource(PulseAudioConnection& connection) {
    AudioDeviceEnumerator enumerator(connection);
    for (const auto& device : enumerator.devices()) {
        if (device.type == AudioDeviceType::Input && device.isDefault) {
            return device.uniqueDeviceId;
        }
    }
    return {};
}

// Properties marking a device of the virtual microphone as made by the run of this token.
// Built in one string: GCC 12 warns falsely (-Warray-bounds) when a temporary string is moved into the result
// of `+`.
std::string ownedBy(std::string_view token) {
    std::string property(virtualMicrophoneOwnerProperty);
    property += '=';
    property += token;
    return property;
}

// A run's lock file, as runs make them, in the runtime folder of the test's sound server.
std::filesystem::path lockFileOf(std::string_view token) {
    return ownerLockFolder() / ("virtual-microphone-" + std::string(token) + ".lock");
}

bool lockIsHeld(const std::filesystem::path& file) {
    const int descriptor = open(file.c_str(), O_RDWR);
    const bool held = descriptor >= 0 && flock(descriptor, LOCK_EX | LOCK_NB) != 0;
    if (descriptor >= 0) {
        close(descriptor);
    }
    return held;
}

struct RecordingSessions : IAudioSessionListener {
    std::mutex mutex;
    std::vector<std::string> events;
    void onClientSessionStarted(const AudioClientSession& session) override { add("started " + session.clientName); }
    void onClientSessionEnded(const AudioClientSession& session, const GlobalAudioSession&) override {
        add("ended " + session.clientName);
    }
    void onGlobalSessionEnded(const GlobalAudioSession&) override { add("global ended"); }
    void add(std::string event) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    }
    std::vector<std::string> snapshot() {
        std::lock_guard lock(mutex);
        return events;
    }
};

// On PulseAudio and on PipeWire's PulseAudio server alike.
class VirtualAudioDeviceOn : public ::testing::TestWithParam<testing::SoundServerKind> {};

INSTANTIATE_TEST_SUITE_P(EitherServer, VirtualAudioDeviceOn,
                         ::testing::Values(testing::SoundServerKind::PulseAudio, testing::SoundServerKind::PipeWire),
                         [](const auto& kind) { return std::string(testing::nameOf(kind.param)); });

TEST_P(VirtualAudioDeviceOn, CreatesTheSinkAndAMicrophoneSourceWhenAbsentAndRemovesBothOnExit) {
    // A desktop's microphone: a source of its own, the default one.
    testing::PrivatePulseAudio server(
        {"speakers"}, {"module-remap-source master=speakers.monitor source_name=microphone"}, GetParam());
    PulseAudioConnection connection("virtual device test");
    AudioSessionSubsystem sessions;
    ASSERT_TRUE(eventually([&] { return defaultSource(connection) == "microphone"; }));
    {
        VirtualAudioDevice device(connection, sessions);
        EXPECT_TRUE(device.createdSink());
        EXPECT_TRUE(device.createdSource());
        EXPECT_EQ(device.monitorSourceName(), "kestrane_virtual_microphone.monitor");
        AudioDeviceEnumerator enumerator(connection);
        const auto sink = enumerator.findDevice(audioDeviceId(AudioDeviceType::Output, device.sinkIndex()));
        ASSERT_TRUE(sink);
        EXPECT_EQ(sink->name, "Kestrane Virtual Microphone Feed");
        const auto source = enumerator.findDevice(audioDeviceId(AudioDeviceType::Input, device.sourceIndex()));
        ASSERT_TRUE(source);
        EXPECT_EQ(source->name, "Kestrane Virtual Microphone");
        EXPECT_EQ(source->uniqueDeviceId, VirtualAudioDevice::sourceName);

        // Listed as a source, not as a monitor, with a microphone's class and icon.
        const auto listing = server.folder() / "sources.txt";
        ASSERT_EQ(testing::ChildProcess::run({"pactl", "list", "sources"}, listing), 0);
        std::ifstream file(listing);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const auto entry = text.substr(text.find("Name: kestrane_virtual_microphone_source"));
        const auto ownEntry = entry.substr(0, entry.find("\nSource #"));
        EXPECT_NE(ownEntry.find("Monitor of Sink: n/a"), std::string::npos) << ownEntry;
        EXPECT_NE(ownEntry.find("device.class = \"sound\""), std::string::npos) << ownEntry;
        EXPECT_NE(ownEntry.find("device.icon_name = \"audio-input-microphone\""), std::string::npos) << ownEntry;

        // Programs keep recording from the microphone they had by default.
        EXPECT_EQ(defaultSource(connection), "microphone");
    }
    EXPECT_FALSE(sinkExists(connection, VirtualAudioDevice::sinkName));
    EXPECT_FALSE(sourceExists(connection, VirtualAudioDevice::sourceName));
}

// PipeWire's server may answer a module's loading before it lists the source the module makes: every start of
// the agent must still end with its microphone there, however the answers and the listing fall.
TEST_P(VirtualAudioDeviceOn, MakesTheMicrophoneOnEveryStart) {
    constexpr int starts = 50;
    testing::PrivatePulseAudio server({}, {}, GetParam());
    PulseAudioConnection connection("virtual device test");
    AudioSessionSubsystem sessions;
    for (int start = 0; start < starts; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        std::optional<VirtualAudioDevice> device;
        ASSERT_NO_THROW(device.emplace(connection, sessions));
        ASSERT_TRUE(device->createdSource());
        const auto source = deviceNamed(connection, VirtualAudioDevice::sourceName);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->id, audioDeviceId(AudioDeviceType::Input, device->sourceIndex()));
    }
}

// The server index of the source a program's recording stream is on, or none (streams of modules are not
// programs').
std::optional<std::uint32_t> sourceOfRecordingProgram(const testing::PrivatePulseAudio& server) {
    const auto listing = server.folder() / "source-outputs.txt";
    std::filesystem::remove(listing);
    if (testing::ChildProcess::run({"pactl", "list", "short", "source-outputs"}, listing) != 0) {
        return std::nullopt;
    }
    std::ifstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string index, source, client;
        fields >> index >> source >> client;
        if (client != "-") {
            return static_cast<std::uint32_t>(std::stoul(source));
        }
    }
    return std::nullopt;
}

// What a crashed run that carried a voice leaves: its sink and the source over the sink's monitor, marked as its
// own, and its lock file, which nobody holds any more.
void leaveTheVirtualMicrophoneOfACrashedRun(const testing::PrivatePulseAudio& server, const std::string& token) {
    std::filesystem::create_directories(ownerLockFolder());
    std::ofstream(lockFileOf(token)).put('v');
    server.loadNullSink(std::string(VirtualAudioDevice::sinkName), "sink_properties=" + ownedBy(token));
    server.loadModule("module-remap-source", {"master=kestrane_virtual_microphone.monitor",
                                              "source_name=" + std::string(VirtualAudioDevice::sourceName),
                                              "source_properties=" + ownedBy(token)});
}

// A crashed run's virtual microphone is taken over as it stands, programs recording from it and all; other
// devices that ended runs left go, and a program recording from those is moved onto the virtual microphone.
TEST(VirtualAudioDevice, TakesOverTheDevicesAnEndedRunLeftRemovesItsOtherLeftoversAndKeepsEveryoneElses) {
    testing::PrivatePulseAudio server({"unmarked"});
    const std::string ended = "0123456789abcdef0123456789abcdef";
    const std::string elsewhere = "fedcba9876543210fedcba9876543210";
    const std::string unseen = "00000000000000000000000000000000";
    leaveTheVirtualMicrophoneOfACrashedRun(server, ended);
    // Another ended run's sink, with a program recording from it.
    const std::string endedToo = "abcdefabcdefabcdefabcdefabcdefab";
    std::ofstream(lockFileOf(endedToo)).put('\n');
    server.loadNullSink("left_over", "sink_properties=" + ownedBy(endedToo));
    testing::ChildProcess recorder({"parecord", "-d", "left_over.monitor", "--raw", "/dev/null"});
    // A run in a PID namespace of its own (as in a sandbox) that still holds its lock; a run whose lock this
    // one cannot see; a mark that is no token of ours; and a sink without a mark: all someone else's.
    std::ofstream(lockFileOf(elsewhere)).put('\n');
    testing::ChildProcess sandboxed(
        {"unshare", "--pid", "--fork", "--kill-child", "flock", lockFileOf(elsewhere).string(), "sleep", "600"});
    ASSERT_TRUE(eventually([&] { return lockIsHeld(lockFileOf(elsewhere)); }));
    server.loadNullSink("sandboxed", "sink_properties=" + ownedBy(elsewhere));
    server.loadNullSink("unseen", "sink_properties=" + ownedBy(unseen));
    server.loadNullSink("not_a_token", "sink_properties=" + ownedBy("../" + ended));
    const std::vector<std::string> someoneElses{"unmarked", "sandboxed", "unseen", "not_a_token"};
    PulseAudioConnection connection("virtual device test");
    ASSERT_TRUE(eventually([&] { return sourceOfRecordingProgram(server).has_value(); }));
    const auto endedSink = deviceNamed(connection, VirtualAudioDevice::sinkName);
    const auto endedSource = deviceNamed(connection, VirtualAudioDevice::sourceName);
    ASSERT_TRUE(endedSink && endedSource);
    AudioSessionSubsystem sessions;
    {
        VirtualAudioDevice device(connection, sessions);
        EXPECT_TRUE(device.createdSink());
        EXPECT_TRUE(device.createdSource());
        EXPECT_TRUE(device.tookOverVoiceOfEndedRun());
        EXPECT_EQ(audioDeviceId(AudioDeviceType::Output, device.sinkIndex()), endedSink->id);
        EXPECT_EQ(audioDeviceId(AudioDeviceType::Input, device.sourceIndex()), endedSource->id);
        EXPECT_TRUE(lockIsHeld(lockFileOf(ended)));
        EXPECT_FALSE(sinkExists(connection, "left_over"));
        EXPECT_FALSE(std::filesystem::exists(lockFileOf(endedToo)));
        EXPECT_TRUE(eventually([&] { return sourceOfRecordingProgram(server) == device.sourceIndex(); }));
        for (const auto& name : someoneElses) {
            EXPECT_TRUE(sinkExists(connection, name)) << name;
        }
    }
    EXPECT_TRUE(virtualMicrophoneDevices(connection).empty());
    EXPECT_FALSE(std::filesystem::exists(lockFileOf(ended)));
    for (const auto& name : someoneElses) {
        EXPECT_TRUE(sinkExists(connection, name)) << name;
    }
    EXPECT_TRUE(lockIsHeld(lockFileOf(elsewhere)));
    sandboxed.stop(SIGKILL);
}

// A run holds its lock while it lives and leaves no lock file behind.
// A run that reaches its sound server only after its start (the server not up yet, or not answering) takes over
// a crashed run's devices then, and says so as at a start: the microphone must not reach the call through them
// while the voice comes back. The server is reached through a link that appears only after the start.
TEST(VirtualAudioDevice, TakesOverTheDevicesOfAnEndedRunThatCarriedAVoiceOnAServerThatComesAfterTheStart) {
    testing::PrivatePulseAudio server;
    const std::string ended = "0123456789abcdef0123456789abcdef";
    leaveTheVirtualMicrophoneOfACrashedRun(server, ended);
    const auto link = server.folder() / "late" / "native";
    std::filesystem::create_directories(link.parent_path());
    // Each attempt to connect reads the address anew.
    struct LateAddress {
        explicit LateAddress(const std::filesystem::path& socket) {
            setenv("PULSE_SERVER", ("unix:" + socket.string()).c_str(), 1);
        }
        ~LateAddress() { setenv("PULSE_SERVER", address.c_str(), 1); }
        const std::string address = std::getenv("PULSE_SERVER");
    } late(link);
    PulseAudioConnection connection("virtual device test");
    std::atomic<int> toldOfVoice{0};
    AudioSessionSubsystem sessions;
    VirtualAudioDevice device(connection, sessions, PulseAudioStream::defaultLatency, {}, [&] { ++toldOfVoice; });
    EXPECT_FALSE(device.tookOverVoiceOfEndedRun());
    std::filesystem::create_symlink(server.folder() / "native", link);
    EXPECT_TRUE(eventually([&] { return device.tookOverVoiceOfEndedRun(); }, std::chrono::seconds(30)));
    EXPECT_EQ(toldOfVoice.load(), 1);
    EXPECT_TRUE(eventually([&] { return lockIsHeld(lockFileOf(ended)); }));
}

TEST(VirtualMicrophoneOwner, HoldsItsLockWhileItLives) {
    testing::PrivatePulseAudio server;
    std::string token;
    {
        VirtualMicrophoneOwner owner;
        token = owner.token();
        EXPECT_TRUE(lockIsHeld(lockFileOf(token)));
        EXPECT_FALSE(ownerHasEnded(token));
        EXPECT_NE(VirtualMicrophoneOwner().token(), token);
    }
    EXPECT_FALSE(std::filesystem::exists(lockFileOf(token)));
}

// The agent's log lines while it lives.
class LogLines {
public:
    LogLines() { spdlog::set_default_logger(std::make_shared<spdlog::logger>("lines", lines_)); }
    ~LogLines() { spdlog::set_default_logger(previous_); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    std::size_t countContaining(std::string_view part) const {
        const auto lines = lines_->last_formatted();
        return static_cast<std::size_t>(std::count_if(
            lines.begin(), lines.end(), [&](const std::string& line) { return line.find(part) != std::string::npos; }));
    }

private:
    std::shared_ptr<spdlog::logger> previous_ = spdlog::default_logger();
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> lines_ =
        std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256);
};

TEST(VirtualAudioDevice, MakesTheMicrophoneAgainWhenItsSinkIsUnloadedUnderIt) {
    testing::PrivatePulseAudio server;
    PulseAudioConnection connection("virtual device test");
    AudioSessionSubsystem sessions;
    LogLines log;
    {
        VirtualAudioDevice device(connection, sessions);
        const auto firstSink = device.sinkIndex();
        const auto firstSource = device.sourceIndex();
        ASSERT_EQ(server.pactl({"unload-module", "module-null-sink"}), 0);
        ASSERT_TRUE(eventually([&] {
            return device.sinkIndex() != firstSink && device.sourceIndex() != firstSource &&
                   sinkExists(connection, VirtualAudioDevice::sinkName) &&
                   sourceExists(connection, VirtualAudioDevice::sourceName);
        }));
        // The source that is made again follows the new sink's monitor.
        const auto source = deviceNamed(connection, VirtualAudioDevice::sourceName);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->id, audioDeviceId(AudioDeviceType::Input, device.sourceIndex()));
        // One sink and one source, never a second set beside them.
        EXPECT_EQ(virtualMicrophoneDevices(connection),
                  (std::vector<std::string>{std::string(VirtualAudioDevice::sinkName),
                                            std::string(VirtualAudioDevice::sourceName)}));
    }
    EXPECT_TRUE(virtualMicrophoneDevices(connection).empty());
    // The sink, its monitor and the source go at once: one removal, made again once.
    EXPECT_EQ(log.countContaining("has been made again"), 1u);
}

// How far ahead of the clock a null sink has rendered: how long a recorder of its monitor that starts now waits
// for its first data, and how long a stream played into it stalls.
std::chrono::microseconds renderedAhead(PulseAudioConnection& connection, std::string_view sink) {
    pa_usec_t latency = 0;
    PulseAudioConnection::Lock lock(connection);
    connection.await(pa_context_get_sink_info_by_name(
        connection.context(), std::string(sink).c_str(),
        [](pa_context*, const pa_sink_info* info, int endOfList, void* result) {
            if (endOfList == 0 && info != nullptr) {
                *static_cast<pa_usec_t*>(result) = info->latency;
            }
        },
        &latency));
    return std::chrono::microseconds(latency);
}

// A fresh null sink renders a first block of two seconds: a microphone made in the middle of a call would give
// the program recording it nothing for that long.
TEST(VirtualAudioDevice, AMicrophoneJustMadeOrMadeAgainDeliversAtOnce) {
    constexpr auto promptly = 200ms;
    testing::PrivatePulseAudio server;
    PulseAudioConnection connection("virtual device test");
    AudioSessionSubsystem sessions;
    VirtualAudioDevice device(connection, sessions);
    EXPECT_LT(renderedAhead(connection, VirtualAudioDevice::sinkName), promptly);

    const auto firstSource = device.sourceIndex();
    ASSERT_EQ(server.pactl({"unload-module", "module-null-sink"}), 0);
    // The source is made last.
    ASSERT_TRUE(eventually([&] { return device.sourceIndex() != firstSource; }));
    EXPECT_LT(renderedAhead(connection, VirtualAudioDevice::sinkName), promptly);
}

// Mono floats at the rate a recorder asks for, as far as the file has them.
std::vector<float> readFloats(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    if (!samples.empty()) {
        std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    }
    return samples;
}

// The sound server moves a program recording from the virtual microphone to the default source (the real
// microphone) when the virtual one goes away. The program must hear the voice or silence throughout, and
// be back on the virtual microphone once it is made again.
TEST(VirtualAudioDevice, ARecordingProgramNeverHearsTheRealMicrophoneWhileTheSinkIsMadeAgain) {
    constexpr double microphoneHz = 440.0;
    constexpr double voiceHz = 1000.0;
    constexpr int rate = 48000;
    testing::PrivatePulseAudio server;
    server.loadModule("module-sine-source", {"source_name=microphone", "frequency=440"});
    ASSERT_EQ(server.pactl({"set-default-source", "microphone"}), 0);
    PulseAudioConnection connection("virtual device test");
    AudioSessionSubsystem sessions;
    VirtualAudioDevice device(connection, sessions);
    server.loadModule("module-sine", {"sink=" + std::string(VirtualAudioDevice::sinkName), "frequency=1000"});

    const auto recording = server.folder() / "recorder.f32";
    testing::ChildProcess recorder({"parecord", "-d", std::string(VirtualAudioDevice::sourceName), "--raw",
                                    "--format=float32le", "--channels=1", "--rate=" + std::to_string(rate),
                                    "--latency-msec=20", recording.string()});
    const auto recorded = [&](std::size_t samples) {
        return eventually([&] { return readFloats(recording).size() >= samples; }, 30s);
    };
    ASSERT_TRUE(recorded(rate / 2));
    ASSERT_TRUE(eventually([&] { return sessions.getGlobalSession().has_value(); }));

    const auto firstSource = device.sourceIndex();
    ASSERT_EQ(server.pactl({"unload-module", "module-null-sink"}), 0);
    ASSERT_TRUE(eventually([&] {
        return device.sourceIndex() != firstSource && sourceOfRecordingProgram(server) == device.sourceIndex();
    }));
    server.loadModule("module-sine", {"sink=" + std::string(VirtualAudioDevice::sinkName), "frequency=1000"});
    ASSERT_TRUE(recorded(readFloats(recording).size() + rate));
    // The session went on all along.
    EXPECT_TRUE(sessions.getGlobalSession());
    recorder.stop(SIGINT);

    const auto samples = readFloats(recording);
    const long heard = dsp::testing::firstStretchWithTone(samples, microphoneHz, rate, rate / 50);
    ASSERT_LT(heard, 0) << "the real microphone at " << static_cast<double>(heard) / rate << " s";
    EXPECT_GT(dsp::testing::windowedAmplitude(samples, rate / 4, rate / 4, voiceHz, rate), 0.1);
    EXPECT_GT(dsp::testing::windowedAmplitude(samples, samples.size() - rate / 4, rate / 4, voiceHz, rate), 0.1);
}

TEST(VirtualAudioDevice, KeepsASinkItDidNotCreate) {
    testing::PrivatePulseAudio server({std::string(VirtualAudioDevice::sinkName)});
    PulseAudioConnection connection("virtual device test");
    AudioSessionSubsystem sessions;
    {
        VirtualAudioDevice device(connection, sessions);
        EXPECT_FALSE(device.createdSink());
    }
    EXPECT_TRUE(sinkExists(connection, VirtualAudioDevice::sinkName));
}

TEST(VirtualAudioDevice, ReportsProgramsRecordingFromTheVirtualMicrophoneAsSessions) {
    testing::PrivatePulseAudio server({"elsewhere"});
    PulseAudioConnection connection("virtual device test");
    AudioSessionSubsystem sessions;
    RecordingSessions listener;
    sessions.setListener(&listener);
    VirtualAudioDevice device(connection, sessions);
    EXPECT_FALSE(sessions.getGlobalSession());

    // A recorder of another source is no session.
    testing::ChildProcess unrelated({"parecord", "-d", "elsewhere.monitor", "--raw", "/dev/null"});
    // Programs record from the microphone source; some find the sink's monitor.
    testing::ChildProcess first({"parecord", "-d", std::string(VirtualAudioDevice::sourceName), "--raw", "/dev/null"});
    ASSERT_TRUE(eventually([&] { return sessions.getGlobalSession().has_value(); }));
    const auto global = *sessions.getGlobalSession();
    ASSERT_EQ(global.clientSessions.size(), 1u);
    EXPECT_EQ(global.clientSessions[0].clientId, static_cast<std::uint32_t>(first.pid()));
    EXPECT_FALSE(global.sessionId.isNil());
    EXPECT_GT(global.start.systemTicks, 0);

    {
        testing::ChildProcess second({"parecord", "-d", device.monitorSourceName(), "--raw", "/dev/null"});
        ASSERT_TRUE(eventually([&] { return sessions.getGlobalSession()->clientSessions.size() == 2; }));
        second.stop(SIGINT);
        ASSERT_TRUE(eventually([&] { return sessions.getGlobalSession()->clientSessions.size() == 1; }));
        EXPECT_EQ(sessions.getGlobalSession()->sessionId, global.sessionId);  // the global session goes on
    }
    first.stop(SIGINT);
    ASSERT_TRUE(eventually([&] { return !sessions.getGlobalSession().has_value(); }));
    EXPECT_EQ(listener.snapshot(), (std::vector<std::string>{"started parecord", "started parecord", "ended parecord",
                                                             "ended parecord", "global ended"}));
}

}  // namespace virtual_audio_device_test
}  // namespace kestrane::audioagent

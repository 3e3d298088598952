#include "BareClientXrunFloor.hpp"
#include "LiveAudioRig.hpp"
#include "kestrane/audioagent/AudioPlaybackEngine.hpp"
#include "kestrane/audioagent/VirtualAudioDevice.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/DefaultLoggerLines.hpp"
#include "kestrane/testing/Eventually.hpp"
#include "kestrane/testing/PrivatePulseAudio.hpp"
#include "kestrane/testing/SignalMeasurement.hpp"
#include "kestrane/testing/SoundFileSamples.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <numbers>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace kestrane::audioagent {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::eventually;

constexpr double toneHz = 700.0;
constexpr int analysisRate = 48000;

// The engine stand-in: the voice passes unchanged; one block can be made to stall, and every block can be
// made to take longer than the audio it carries (a voice too heavy for the core it gets).
class PassThroughProcessor : public IAudioBlockProcessor {
public:
    std::atomic<std::uint32_t> sampleRate{0};
    std::atomic<int> stallNextBlockMs{0};
    std::atomic<int> everyBlockMs{0};

    int setSampleRate(std::uint32_t rate) override {
        sampleRate = rate;
        return 0;
    }
    int process(float* const*, std::size_t, std::size_t) override {
        if (const int stall = stallNextBlockMs.exchange(0); stall > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(stall));
        }
        if (const int slow = everyBlockMs.load(); slow > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(slow));
        }
        return 0;
    }
    int readStreamingOutput(const float* const* processed, float* const* output, std::size_t channels,
                            std::size_t frames) override {
        return copy(processed, output, channels, frames);
    }
    int readMonitorOutput(const float* const* processed, float* const* output, std::size_t channels,
                          std::size_t frames) override {
        return copy(processed, output, channels, frames);
    }

private:
    static int copy(const float* const* from, float* const* to, std::size_t channels, std::size_t frames) {
        for (std::size_t channel = 0; channel < channels; ++channel) {
            std::copy_n(from[channel], frames, to[channel]);
        }
        return 0;
    }
};

struct Stop {
    StreamFinishedReason reason;
    std::optional<StreamDevices> devices;
};

class RecordingListener : public IAudioPlaybackListener {
public:
    void onStreamingStarted(const StreamDevices&) override { ++started; }
    void onStreamingFailed(const Error& error, const std::optional<StreamDevices>&) override {
        std::lock_guard lock(mutex_);
        failures_.push_back(error);
    }
    void onStreamingStopped(StreamFinishedReason reason, const std::optional<StreamDevices>& devices) override {
        std::lock_guard lock(mutex_);
        stops_.push_back({reason, devices});
    }
    std::vector<Stop> stops() {
        std::lock_guard lock(mutex_);
        return stops_;
    }
    std::vector<Error> failures() {
        std::lock_guard lock(mutex_);
        return failures_;
    }
    void onStreamXruns(const StreamXruns& totals) override {
        std::lock_guard lock(mutex_);
        xruns_ = totals;
    }
    StreamXruns xruns() {
        std::lock_guard lock(mutex_);
        return xruns_;
    }
    std::atomic<int> started{0};

private:
    std::mutex mutex_;
    std::vector<Stop> stops_;
    std::vector<Error> failures_;
    StreamXruns xruns_;
};

std::int32_t idOf(AudioDeviceEnumerator& enumerator, const std::string& uniqueId) {
    for (const auto& device : enumerator.devices()) {
        if (device.uniqueDeviceId == uniqueId) {
            return device.id;
        }
    }
    throw std::runtime_error("no device " + uniqueId);
}

// The amplitude of `hz` in the loudest window of `window` samples of a recording (sox converts it to mono floats
// at the analysis rate).
double toneAmplitude(const std::filesystem::path& recording, double hz, std::size_t window = 4800) {
    const auto raw = recording.parent_path() / (recording.stem().string() + ".f32");
    if (ChildProcess::run({"sox", recording.string(), "-t", "f32", "-c", "1", "-r", std::to_string(analysisRate),
                           raw.string()}) != 0) {
        return 0.0;
    }
    std::ifstream file(raw, std::ios::binary);
    std::vector<float> samples;
    float sample = 0;
    while (file.read(reinterpret_cast<char*>(&sample), sizeof sample)) {
        samples.push_back(sample);
    }
    double loudest = 0.0;
    for (std::size_t start = 0; start + window <= samples.size(); start += window) {
        double re = 0.0;
        double im = 0.0;
        for (std::size_t i = 0; i < window; ++i) {
            const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / analysisRate;
            re += samples[start + i] * std::cos(phase);
            im += samples[start + i] * std::sin(phase);
        }
        loudest = std::max(loudest, 2.0 * std::hypot(re, im) / window);
    }
    return loudest;
}

// Every thread of this process, the sound server connection's among them, on one core.
void pinProcessTo(int core) {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    CPU_SET(core, &cores);
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        sched_setaffinity(std::stoi(task.path().filename().string()), sizeof(cores), &cores);
    }
}

// A thread on the same core at a real-time priority above the audio thread's, busy for `busy` out of each
// second: the audio thread gets nothing meanwhile, as under a hog that the scheduler favours.
class CoreHog {
public:
    CoreHog(int core, std::chrono::milliseconds busy, int rounds)
        : thread_([core, busy, rounds] {
              cpu_set_t cores;
              CPU_ZERO(&cores);
              CPU_SET(core, &cores);
              pthread_setaffinity_np(pthread_self(), sizeof(cores), &cores);
              sched_param priority{};
              priority.sched_priority = 50;
              pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority);
              for (int round = 0; round < rounds; ++round) {
                  const auto until = std::chrono::steady_clock::now() + busy;
                  while (std::chrono::steady_clock::now() < until) {}
                  std::this_thread::sleep_for(1s - busy);
              }
          }) {}
    ~CoreHog() { thread_.join(); }

private:
    std::thread thread_;
};

class AudioPlaybackEngineTest : public ::testing::Test {
protected:
    AudioPlaybackEngineTest()
        : microphoneModule_(server_.loadNullSink("microphone")),
          // The monitor runs at another rate than the microphone, so its output is resampled.
          headphonesModule_(server_.loadNullSink("headphones", "rate=48000")),
          virtualDevice_(connection_, sessions_),
          inputId_(idOf(enumerator_, "microphone.monitor")),
          virtualId_(idOf(enumerator_, std::string(VirtualAudioDevice::sinkName))),
          monitorId_(idOf(enumerator_, "headphones")) {
        // Sound cards run at low latency; the virtual microphone holds itself there.
        server_.keepAtLowLatency({"microphone", "headphones"});
    }

    // Outside the watchdog's own test the threshold is long: a machine busy with other work may hold up the
    // callbacks for a while, which is not what these tests are about.
    std::unique_ptr<AudioPlaybackEngine> makeEngine(StreamWatchdogConfig watchdog = {10000, 300}) {
        auto engine = std::make_unique<AudioPlaybackEngine>(connection_, processor_,
                                                            AudioPlaybackEngine::Config{watchdog, watchdog, 256});
        engine->setListener(&listener_);
        return engine;
    }

    std::filesystem::path file(const std::string& name) const { return server_.folder() / name; }

    // The module that made the sink of this name, from the server's list of modules.
    int moduleOfSink(const std::string& sinkName) const {
        const auto listing = file("modules.txt");
        std::filesystem::remove(listing);
        if (ChildProcess::run({"pactl", "list", "short", "modules"}, listing) != 0) {
            throw std::runtime_error("can't list the modules");
        }
        std::ifstream lines(listing);
        for (std::string line; std::getline(lines, line);) {
            const std::string argument = "sink_name=" + sinkName;
            const auto at = line.find(argument);
            if (at != std::string::npos && (at + argument.size() == line.size() || line[at + argument.size()] == ' ')) {
                return std::stoi(line);
            }
        }
        throw std::runtime_error("no module made the sink " + sinkName);
    }

    // Plays a tone into the microphone while recording the virtual microphone; the tone's amplitude there.
    double toneThroughTheVirtualMicrophone() {
        const std::string tone = file("tone.wav").string();
        if (!std::filesystem::exists(tone) &&
            ChildProcess::run({"sox", "-n", "-r", "44100", "-c", "2", tone, "synth", "2", "sine",
                               std::to_string(toneHz), "vol", "0.5"}) != 0) {
            return 0.0;
        }
        const std::string recording = file("virtual-" + std::to_string(recordings_++) + ".wav").string();
        ChildProcess recorder({"parecord", "-d", virtualDevice_.monitorSourceName(), "--file-format=wav", recording});
        ChildProcess player({"paplay", "-d", "microphone", tone});
        player.waitFor(60s);
        std::this_thread::sleep_for(300ms);
        recorder.stop(SIGINT);
        return toneAmplitude(recording, toneHz);
    }

    testing::PrivatePulseAudio server_;
    int microphoneModule_;
    int headphonesModule_;
    PulseAudioConnection connection_{"playback engine test"};
    AudioSessionSubsystem sessions_;
    VirtualAudioDevice virtualDevice_;
    AudioDeviceEnumerator enumerator_{connection_};
    std::int32_t inputId_;
    std::int32_t virtualId_;
    std::int32_t monitorId_;
    PassThroughProcessor processor_;
    RecordingListener listener_;
    int recordings_ = 0;
};

TEST_F(AudioPlaybackEngineTest, MicrophoneReachesTheVirtualMicrophoneAndTheMonitor) {
    auto engine = makeEngine();
    const auto started = engine->startStreaming(inputId_, virtualId_, monitorId_);
    ASSERT_TRUE(started.ok()) << started.error().description;
    EXPECT_EQ(listener_.started.load(), 1);
    EXPECT_EQ(processor_.sampleRate.load(), 44100u);  // the microphone's rate

    ASSERT_EQ(ChildProcess::run({"sox", "-n", "-r", "44100", "-c", "2", file("tone.wav").string(), "synth", "3", "sine",
                                 std::to_string(toneHz), "vol", "0.5"}),
              0);
    ChildProcess virtualRecorder(
        {"parecord", "-d", virtualDevice_.monitorSourceName(), "--file-format=wav", file("virtual.wav").string()});
    ChildProcess monitorRecorder(
        {"parecord", "-d", "headphones.monitor", "--file-format=wav", file("monitor.wav").string()});
    ChildProcess player({"paplay", "-d", "microphone", file("tone.wav").string()});
    ASSERT_EQ(player.waitFor(60s), 0);
    std::this_thread::sleep_for(300ms);  // the stream's latency: let the tone's end pass through
    virtualRecorder.stop(SIGINT);
    monitorRecorder.stop(SIGINT);

    for (const auto* recording : {"virtual.wav", "monitor.wav"}) {
        const double tone = toneAmplitude(file(recording), toneHz);
        EXPECT_GT(tone, 0.25) << recording;
        EXPECT_LT(toneAmplitude(file(recording), 1100.0), tone / 20) << recording;
    }

    engine->stopStreaming();
    ASSERT_EQ(listener_.stops().size(), 1u);
    EXPECT_EQ(listener_.stops()[0].reason, StreamFinishedReason::StoppedOnRequest);
    EXPECT_FALSE(engine->isStreaming());
}

// A source that hands over more in one fragment than the capture side keeps (PulseAudio's test-tone
// source delivers tens of milliseconds at a time): the newest part of each such fragment must be heard,
// not the whole fragment thrown away.
TEST_F(AudioPlaybackEngineTest, ASourceDeliveringLongFragmentsIsStillHeard) {
    server_.loadModule("module-sine-source", {"source_name=tone_source", "frequency=700"});
    auto engine = makeEngine();
    const auto started = engine->startStreaming(idOf(enumerator_, "tone_source"), virtualId_, monitorId_);
    ASSERT_TRUE(started.ok()) << started.error().description;

    ChildProcess recorder(
        {"parecord", "-d", virtualDevice_.monitorSourceName(), "--file-format=wav", file("tone-source.wav").string()});
    std::this_thread::sleep_for(3s);
    recorder.stop(SIGINT);

    // The test-tone source hands over two seconds at once at an amplitude of 0.5; only the newest few
    // tens of milliseconds of each are live enough to play, so the tone is looked for in 10 ms windows
    // (seven whole periods at 700 Hz).
    constexpr std::size_t tenMilliseconds = analysisRate / 100;
    EXPECT_GT(toneAmplitude(file("tone-source.wav"), toneHz, tenMilliseconds), 0.25);
}

TEST_F(AudioPlaybackEngineTest, RemovingTheInputDeviceStopsWithReasonDisconnected) {
    auto engine = makeEngine();
    ASSERT_TRUE(engine->startStreaming(inputId_, virtualId_, monitorId_).ok());
    server_.unloadModule(microphoneModule_);
    ASSERT_TRUE(eventually([&] { return !listener_.stops().empty(); }));
    const Stop stop = listener_.stops()[0];
    EXPECT_EQ(stop.reason, StreamFinishedReason::DeviceDisconnected);
    ASSERT_TRUE(stop.devices);
    EXPECT_FALSE(stop.devices->input.active);
    EXPECT_TRUE(stop.devices->monitor.active);
    EXPECT_FALSE(engine->isStreaming());
}

// The source is identified by its name: back under a new index, it carries the voice again without a
// new request.
TEST_F(AudioPlaybackEngineTest, ARemovedSourceThatComesBackResumesStreamingByItself) {
    auto engine = makeEngine();
    ASSERT_TRUE(engine->startStreaming(inputId_, virtualId_, monitorId_).ok());
    server_.unloadModule(microphoneModule_);
    ASSERT_TRUE(eventually([&] { return !listener_.stops().empty(); }));
    EXPECT_EQ(listener_.stops()[0].reason, StreamFinishedReason::DeviceDisconnected);
    EXPECT_FALSE(engine->isStreaming());

    server_.loadNullSink("microphone");
    server_.keepAtLowLatency({"microphone"});
    ASSERT_TRUE(eventually([&] { return engine->isStreaming(); }, 20s));
    EXPECT_EQ(listener_.started.load(), 2);
    EXPECT_GT(toneThroughTheVirtualMicrophone(), 0.25);
}

// The virtual microphone's sink unloaded under the streams: they stop and say which device went, the sink
// is made again, and the voice reaches it again by itself, never a stream playing into nothing.
TEST_F(AudioPlaybackEngineTest, AVirtualMicrophoneUnloadedUnderTheStreamsIsMadeAgainAndCarriesTheVoiceAgain) {
    auto engine = makeEngine();
    ASSERT_TRUE(engine->startStreaming(inputId_, virtualId_, monitorId_).ok());
    server_.unloadModule(moduleOfSink(std::string(VirtualAudioDevice::sinkName)));
    ASSERT_TRUE(eventually([&] { return !listener_.stops().empty(); }));
    const Stop stop = listener_.stops()[0];
    EXPECT_EQ(stop.reason, StreamFinishedReason::DeviceDisconnected);
    ASSERT_TRUE(stop.devices);
    EXPECT_FALSE(stop.devices->virtualMicrophone.active);
    EXPECT_TRUE(stop.devices->input.active);

    ASSERT_TRUE(eventually([&] { return engine->isStreaming(); }, 20s));
    EXPECT_EQ(listener_.started.load(), 2);
    EXPECT_GT(toneThroughTheVirtualMicrophone(), 0.25);
}

// A device the server suspends delivers nothing for a while: that is no stall, and the voice flows again
// when it wakes up.
TEST_F(AudioPlaybackEngineTest, ASuspendedSourceResumesWithoutTrippingTheWatchdog) {
    auto engine = makeEngine({1000, 100});
    ASSERT_TRUE(engine->startStreaming(inputId_, virtualId_, monitorId_).ok());
    ASSERT_EQ(server_.pactl({"suspend-sink", "microphone", "1"}), 0);
    std::this_thread::sleep_for(2500ms);
    ASSERT_EQ(server_.pactl({"suspend-sink", "microphone", "0"}), 0);
    EXPECT_TRUE(listener_.stops().empty());
    EXPECT_TRUE(engine->isStreaming());
    EXPECT_GT(toneThroughTheVirtualMicrophone(), 0.25);
}

// With the sound server gone, the streams stop with every device marked gone, and requests answer at
// once instead of waiting on a server that no longer answers.
TEST_F(AudioPlaybackEngineTest, ALostSoundServerStopsTheStreamsAndNothingWaitsForIt) {
    auto engine = makeEngine();
    ASSERT_TRUE(engine->startStreaming(inputId_, virtualId_, monitorId_).ok());
    ASSERT_EQ(kill(server_.pid(), SIGKILL), 0);
    ASSERT_TRUE(eventually([&] { return !listener_.stops().empty(); }, 20s));
    const Stop stop = listener_.stops()[0];
    EXPECT_EQ(stop.reason, StreamFinishedReason::DeviceDisconnected);
    ASSERT_TRUE(stop.devices);
    EXPECT_FALSE(stop.devices->input.active);
    EXPECT_FALSE(stop.devices->virtualMicrophone.active);
    EXPECT_FALSE(stop.devices->monitor.active);
    const auto again = engine->startStreaming(inputId_, virtualId_, monitorId_);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().code, 2);
    engine.reset();
}

TEST_F(AudioPlaybackEngineTest, RemovingAnUnusedDeviceLeavesTheStreamsRunning) {
    auto engine = makeEngine();
    const int spare = server_.loadNullSink("spare");
    ASSERT_TRUE(engine->startStreaming(inputId_, virtualId_, monitorId_).ok());
    server_.unloadModule(spare);
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(engine->isStreaming());
    EXPECT_TRUE(listener_.stops().empty());
}

// A stream that stops calling back is stopped and reported, and then starts again by itself: a stall
// never ends streaming for good.
// Each stop is logged once, as it is made: the held-up thread keeps both watchdogs firing until the stop
// gets through, and none of that says a stop of its own.
TEST_F(AudioPlaybackEngineTest, AStalledStreamIsStoppedByTheWatchdogAndStartsAgainByItself) {
    const testing::DefaultLoggerLines log(spdlog::level::warn);
    auto engine = makeEngine({1000, 100});
    ASSERT_TRUE(engine->startStreaming(inputId_, virtualId_, monitorId_).ok());
    processor_.stallNextBlockMs = 4000;
    ASSERT_TRUE(eventually([&] { return !listener_.stops().empty(); }));
    EXPECT_EQ(listener_.stops()[0].reason, StreamFinishedReason::WatchdogTriggered);
    ASSERT_TRUE(eventually([&] { return listener_.started.load() >= 2; }, 20s));
    EXPECT_TRUE(engine->isStreaming());
    EXPECT_GT(toneThroughTheVirtualMicrophone(), 0.25);
    const auto lines = log.lines();
    const auto watchdogStops = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("audio stream due to watchdog was triggered") != std::string::npos;
    });
    const auto stops = listener_.stops();
    EXPECT_EQ(watchdogStops, std::count_if(stops.begin(), stops.end(), [](const Stop& stop) {
                  return stop.reason == StreamFinishedReason::WatchdogTriggered;
              }));
}

// A voice that takes longer than its blocks' audio for a while (too heavy for the core it gets) falls
// behind, and the capture it cannot take is cut, but the streams' thread still comes back to its other
// work: the monitor is served and the server's answers are heard, so the watchdog finds the streams slow,
// not stopped, and other requests on the connection are answered meanwhile.
TEST_F(AudioPlaybackEngineTest, AVoiceSlowerThanItsAudioIsNotStoppedAndLeavesTheConnectionServed) {
    auto engine = makeEngine(StreamWatchdogConfig{});
    ASSERT_TRUE(engine->startStreaming(inputId_, virtualId_, monitorId_).ok());
    std::this_thread::sleep_for(500ms);
    processor_.everyBlockMs = 8;  // a block of 256 frames carries 5.8 ms at 44.1 kHz
    std::thread catchUp([this] {
        std::this_thread::sleep_for(3s);
        processor_.everyBlockMs = 0;
    });
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(enumerator_.devices().empty());
    const bool answeredWhileSlow = processor_.everyBlockMs.load() > 0;
    catchUp.join();
    std::this_thread::sleep_for(1s);

    EXPECT_TRUE(answeredWhileSlow) << "the device listing waited for the voice to catch up";
    EXPECT_TRUE(listener_.stops().empty());
    EXPECT_TRUE(engine->isStreaming());
    EXPECT_GT(toneThroughTheVirtualMicrophone(), 0.25);
}

// A stall shorter than the watchdog's threshold leaves the devices without audio for a moment: that is
// counted and reported, the capture that piled up meanwhile is cut instead of being played late, and
// the voice goes on.
TEST_F(AudioPlaybackEngineTest, AShortStallIsReportedAsXrunsAndStreamingGoesOn) {
    auto engine = makeEngine();
    ASSERT_TRUE(engine->startStreaming(inputId_, virtualId_, monitorId_).ok());
    std::this_thread::sleep_for(500ms);
    processor_.stallNextBlockMs = 400;
    ASSERT_TRUE(eventually(
        [&] {
            const StreamXruns reported = listener_.xruns();
            return reported.underruns > 0 && reported.overruns > 0;
        },
        10s))
        << "underruns " << listener_.xruns().underruns << ", overruns " << listener_.xruns().overruns;
    EXPECT_GE(engine->xruns().underruns, listener_.xruns().underruns);
    EXPECT_TRUE(engine->isStreaming());
    EXPECT_GT(toneThroughTheVirtualMicrophone(), 0.25);
}

// At the default latency the streams carry a minute of voice as well as the sound server lets any client
// do (BareClientXrunFloor says what that is and why).
TEST_F(AudioPlaybackEngineTest, NoMoreXrunsInAMinuteThanABareClientAtTheDefaultLatency) {
    if (const auto busy = BareClientXrunFloor::busyMachine()) {
        GTEST_SKIP() << *busy;
    }
    auto engine = makeEngine();
    ASSERT_TRUE(engine->startStreaming(inputId_, virtualId_, monitorId_).ok());
    const auto minute = BareClientXrunFloor::overAMinute(*engine, "headphones", file("bare-client.log"));
    EXPECT_TRUE(engine->isStreaming());
    minute.expectWithinTheFloor();
}

// A microphone whose audio the test hands to the sound server itself, 10 ms at a time through a pipe
// (module-pipe-source), as a device delivers it: a tone, a pause in which it delivers nothing, the tone again.
class PausingMicrophone {
public:
    static constexpr int rate = 44100;

    PausingMicrophone(const testing::PrivatePulseAudio& server, const std::filesystem::path& pipe) : pipe_(pipe) {
        server.loadModule("module-pipe-source", {"source_name=" + std::string(name), "file=" + pipe.string(),
                                                 "format=float32le", "rate=44100", "channels=1"});
    }
    ~PausingMicrophone() {
        if (writer_.joinable()) {
            writer_.join();
        }
    }

    static constexpr const char* name = "pausing_microphone";

    void deliver(std::chrono::milliseconds tone, std::chrono::milliseconds pause, std::chrono::milliseconds again) {
        writer_ = std::thread([this, tone, pause, again] {
            const int fd = ::open(pipe_.c_str(), O_WRONLY);
            if (fd < 0) {
                return;
            }
            constexpr std::size_t chunk = rate / 100;
            std::vector<float> samples(chunk);
            double phase = 0.0;
            auto next = std::chrono::steady_clock::now();
            const auto play = [&](std::chrono::milliseconds length) {
                for (auto played = 0ms; played < length; played += 10ms) {
                    for (auto& sample : samples) {
                        sample = static_cast<float>(0.5 * std::sin(phase));
                        phase += 2.0 * std::numbers::pi * toneHz / rate;
                    }
                    if (::write(fd, samples.data(), samples.size() * sizeof(float)) < 0) {
                        return;
                    }
                    next += 10ms;
                    std::this_thread::sleep_until(next);
                }
            };
            play(tone);
            std::this_thread::sleep_for(pause);
            next = std::chrono::steady_clock::now();
            play(again);
            ::close(fd);
        });
    }
    void waitUntilDelivered() { writer_.join(); }

private:
    std::filesystem::path pipe_;
    std::thread writer_;
};

// A capture that stops while the sound server goes on answering (its device, or a starved graph, holding
// it back) is slow, not stopped: the agent's own watchdog leaves the streams running, the pause is heard as
// the silence it is, and the voice goes on when the capture does.
TEST_F(AudioPlaybackEngineTest, ACaptureThatPausesWhileTheServerAnswersIsNotStopped) {
    PausingMicrophone microphone(server_, file("pausing-microphone"));
    auto engine = makeEngine(StreamWatchdogConfig{});
    ASSERT_TRUE(engine->startStreaming(idOf(enumerator_, PausingMicrophone::name), virtualId_, monitorId_).ok());
    const auto recording = file("paused.wav");
    ChildProcess recorder(
        {"parecord", "-d", virtualDevice_.monitorSourceName(), "--file-format=wav", recording.string()});
    std::this_thread::sleep_for(300ms);
    microphone.deliver(1500ms, 1500ms, 1500ms);
    microphone.waitUntilDelivered();
    std::this_thread::sleep_for(300ms);
    recorder.stop(SIGINT);

    EXPECT_TRUE(listener_.stops().empty());
    EXPECT_TRUE(engine->isStreaming());
    const auto samples = testing::soundFileSamples(recording, analysisRate);
    EXPECT_GE(dsp::testing::longestSilenceMs(samples, analysisRate), 1000);
    EXPECT_GT(toneAmplitude(recording, toneHz), 0.25);
}

// The same on PipeWire, whose server hands a client its audio through the connection's socket: there the capture
// a slow voice cannot take waits in the connection, and the monitor's audio and the server's answers wait
// behind it, while the capture goes on coming.
TEST(AudioPlaybackEngineOnPipeWire, AVoiceSlowerThanItsAudioIsNotStopped) {
    LiveAudioRig rig(testing::SoundServerKind::PipeWire);
    PassThroughProcessor processor;
    RecordingListener listener;
    AudioPlaybackEngine engine(rig.connection, processor, {StreamWatchdogConfig{}, StreamWatchdogConfig{}, 256});
    engine.setListener(&listener);
    ASSERT_TRUE(engine.startStreaming(rig.microphoneId(), rig.virtualMicrophoneId(), rig.headphonesId()).ok());
    std::this_thread::sleep_for(500ms);
    processor.everyBlockMs = 8;  // a block of 256 frames carries 5.3 ms at 48 kHz
    std::this_thread::sleep_for(4s);
    processor.everyBlockMs = 0;
    std::this_thread::sleep_for(1s);

    EXPECT_TRUE(listener.stops().empty());
    EXPECT_TRUE(engine.isStreaming());
}

// A thread the scheduler favours takes the streams' core away for a while now and then: the gaps are
// counted and reported (and logged), not passed over in silence, and the voice goes on.
TEST_F(AudioPlaybackEngineTest, AHogOnTheStreamsCoreIsCountedAndReported) {
    auto engine = makeEngine();
    ASSERT_TRUE(engine->startStreaming(inputId_, virtualId_, monitorId_).ok());
    std::this_thread::sleep_for(500ms);
    const int core = sched_getcpu();
    pinProcessTo(core);
    { CoreHog hog(core, 300ms, 3); }
    ASSERT_TRUE(eventually(
        [&] {
            const StreamXruns reported = listener_.xruns();
            return reported.underruns > 0 && reported.overruns > 0;
        },
        10s))
        << "underruns " << listener_.xruns().underruns << ", overruns " << listener_.xruns().overruns;
    EXPECT_TRUE(engine->isStreaming());
    EXPECT_GT(toneThroughTheVirtualMicrophone(), 0.25);
}

TEST_F(AudioPlaybackEngineTest, UnknownDevicesFailWithTheirRoleInTheText) {
    auto engine = makeEngine();
    struct Case {
        std::int32_t input, virtualMicrophone, monitor;
        std::string expected;
    };
    const std::vector<Case> cases{
        {12345, virtualId_, monitorId_, "Can't find the input audio device: id=12345, error="},
        {virtualId_, virtualId_, monitorId_, "Can't find the input audio device: id=" + std::to_string(virtualId_)},
        {inputId_, inputId_, monitorId_, "Can't find the virtual audio device: id=" + std::to_string(inputId_)},
        {inputId_, virtualId_, 99999, "Can't find the monitor audio device: id=99999"},
    };
    for (const auto& entry : cases) {
        const auto result = engine->startStreaming(entry.input, entry.virtualMicrophone, entry.monitor);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().code, 2);
        EXPECT_EQ(result.error().description.rfind(entry.expected, 0), 0u) << result.error().description;
    }
    EXPECT_EQ(listener_.failures().size(), cases.size());
    EXPECT_FALSE(engine->isStreaming());
}

}  // namespace
}  // namespace kestrane::audioagent

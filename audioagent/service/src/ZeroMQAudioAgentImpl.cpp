/*
 * Builds the audio agent's parts, connects them to one another and to the message bus, and starts
 * the threads for the reactor, the controller and housekeeping. A message received by the reactor
 * passes the shutdown senders and goes to the controller, whose handlers drive the engines; events
 * come back through listeners and leave by the sender. The constructor only builds and connects,
 * start() registers the handlers and launches the threads, and the destructor stops them in an
 * order that lets the last events out. A shutdown request sets one flag under a mutex, on which
 * both the owner and housekeeping wait.
 */
#include "kestrane/audioagent/service/ZeroMQAudioAgentImpl.hpp"

#include "kestrane/audioagent/AudioDeviceEnumerator.hpp"
#include "kestrane/audioagent/AudioPlaybackEngine.hpp"
#include "kestrane/audioagent/AudioProcessingEngine.hpp"
#include "kestrane/audioagent/AudioSessionSubsystem.hpp"
#include "kestrane/audioagent/PulseAudioConnection.hpp"
#include "kestrane/audioagent/PulseAudioStream.hpp"
#include "kestrane/audioagent/VirtualAudioDevice.hpp"
#include "kestrane/audioagent/service/AudioDeviceSettings.hpp"
#include "kestrane/audioagent/service/AudioProcessingListeners.hpp"
#include "kestrane/audioagent/service/AudioSessionMetricsTracker.hpp"
#include "kestrane/audioagent/service/CallbackHandler.hpp"
#include "kestrane/audioagent/service/ContentProvider.hpp"
#include "kestrane/audioagent/service/ContentProviderCallbacks.hpp"
#include "kestrane/audioagent/service/DefaultStreamDevices.hpp"
#include "kestrane/audioagent/service/EngineSwitchMessageHandlers.hpp"
#include "kestrane/audioagent/service/EngineSwitches.hpp"
#include "kestrane/audioagent/service/EngineVersionMessageHandler.hpp"
#include "kestrane/audioagent/service/EventMessagesNotifier.hpp"
#include "kestrane/audioagent/service/GetAudioDevicesMessageHandler.hpp"
#include "kestrane/audioagent/service/MessageSender.hpp"
#include "kestrane/audioagent/service/PlaySoundMessageHandler.hpp"
#include "kestrane/audioagent/service/SelectVoiceMessageHandler.hpp"
#include "kestrane/audioagent/service/StartAudioStreamingMessageHandler.hpp"
#include "kestrane/audioagent/service/TaggedLog.hpp"
#include "kestrane/audioagent/service/TokenAuthorizerMessageHandler.hpp"
#include "kestrane/audioagent/service/VoiceOnVirtualMicrophone.hpp"
#include "kestrane/audioagent/service/VoiceParameterMessageHandlers.hpp"
#include "kestrane/audioagent/service/VolumeGainMessageHandlers.hpp"
#include "kestrane/bus/AuthTokenProvider.hpp"
#include "kestrane/bus/BusNames.hpp"
#include "kestrane/bus/MessagesControllerImpl.hpp"
#include "kestrane/bus/PayloadMembers.hpp"
#include "kestrane/bus/Reactor.hpp"
#include "kestrane/bus/ShutdownMessageHandler.hpp"
#include "kestrane/bus/ShutdownSenders.hpp"
#include "kestrane/bus/WorkerThread.hpp"

#include <condition_variable>
#include <future>
#include <thread>

namespace kestrane::audioagent {

namespace bus = agents::bus;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kAgentTag = "ZeroMQAudioAgentImpl";
// An agent-internal message that makes the content provider expire overdue requests on the controller
// thread, where every completion runs.
constexpr std::string_view kExpireContentRequests = "ExpireContentRequests";
// An overdue content request is noticed at the next tick, so it can outlive its time-out by about
// 250 ms, plus the time the tick waits for the controller thread.
constexpr auto kHousekeepingPeriod = 250ms;

// The engine is built with the agent, from the same tree: one version names both.
constexpr bus::SemanticVersion kAgentVersion{0, 1, 0, bus::PreReleaseKind::None, 0};

// Generates a new uuid on each call, so two calls give two identities. The constructor calls it
// once, and later code asks the controller for its source instead.
bus::MessageSource ownIdentity() {
    bus::MessageSource source;
    source.sourceUuid = bus::Uuid::generate();
    source.sourceType = bus::SourceType::AudioAgent;
    source.sourceVersion = kAgentVersion;
    return source;
}

// Hands over the address of `hearMyself`, not its value, so `devices` must outlive the engine
// built from this. Both watchdogs get the same thresholds, and without a configured latency the
// engine's own default stays.
AudioPlaybackEngine::Config playbackConfig(const AudioAgentConfig& agentConfig, const AudioDeviceSettings& devices) {
    AudioPlaybackEngine::Config config;
    config.hearMyself = &devices.hearMyself;
    config.mainWatchdog = agentConfig.streamWatchdog;
    config.monitorWatchdog = agentConfig.streamWatchdog;
    if (agentConfig.streamLatency)
        config.latency = *agentConfig.streamLatency;
    return config;
}

}  // namespace

// The order of the members is a rule, not a matter of taste: they are destroyed from the last to
// the first, and later ones hold references or raw pointers to earlier ones. Before moving or
// adding a member, check what it uses and what uses it. The constructor fills the pointers in a
// different order, which works because its callbacks look members up only when they are called.
struct ZeroMQAudioAgentImpl::Parts {
    explicit Parts(AudioAgentConfig agentConfig) : config(std::move(agentConfig)) {}

    AudioAgentConfig config;
    // Read by the playback engine's monitor stream: made before it, gone after it.
    AudioDeviceSettings devices;
    std::unique_ptr<bus::Reactor> reactor;
    std::unique_ptr<PulseAudioConnection> connection;
    std::unique_ptr<AudioSessionSubsystem> sessions;
    // Told by the virtual microphone when it takes over a voice's devices: made before it, gone after it.
    std::unique_ptr<AudioProcessingEngine> processing;
    std::unique_ptr<VirtualAudioDevice> virtualMicrophone;
    std::unique_ptr<AudioPlaybackEngine> playback;
    std::unique_ptr<AudioDeviceEnumerator> enumerator;
    std::unique_ptr<MessageSender> sender;
    std::unique_ptr<EventMessagesNotifier> notifier;
    std::unique_ptr<ContentProvider> content;
    std::unique_ptr<AudioSessionMetricsTracker> metrics;
    std::unique_ptr<VoiceOnVirtualMicrophone> voiceNote;
    std::unique_ptr<AudioProcessingListeners> processingListeners;
    std::unique_ptr<EngineSwitches> switches;
    std::unique_ptr<agents::auth::AuthTokenProvider> tokens;
    // Asks through the sender, which is made after it and gone before the reactor stops.
    bus::ShutdownSenders shutdownSenders{[this](bus::Message request) {
        if (sender)
            sender->send(std::move(request));
    }};
    // Sound requests run here, off the controller thread; used by the handlers below.
    std::unique_ptr<SoundRequestQueue> soundRequests = std::make_unique<SoundRequestQueue>();
    // Owns the handlers, which use the parts above: it goes first.
    std::unique_ptr<bus::MessagesControllerImpl> controller;

    std::unique_ptr<bus::WorkerThread> reactorThread;
    std::unique_ptr<bus::WorkerThread> controllerThread;
    std::thread housekeeping;

    // 0 means that no handshake has ended yet. The handshake callback stores the id while other
    // threads may be reading it, hence the atomic.
    std::atomic<std::uint32_t> sourceId{0};
    std::atomic<bool> anotherRunsVirtualMicrophone{false};
    std::mutex stateMutex;
    std::condition_variable stateChanged;
    // Guarded by stateMutex. It only ever goes from false to true, so a shutdown can't be taken
    // back and repeated requests do no harm.
    bool shutdownRequested = false;

    void registerHandlers();
    void streamWithDefaultDevices();
    void runHousekeeping();
    void requestShutdown() {
        {
            // Setting the flag under the mutex keeps a waiter from missing the wake-up between
            // checking the flag and going to sleep. All waiters are notified because housekeeping
            // and waitForShutdown() can be waiting at the same time.
            std::lock_guard lock(stateMutex);
            shutdownRequested = true;
        }
        stateChanged.notify_all();
    }
};

// Called by start() before the controller thread runs. The handlers are given references to the
// parts, so every part dereferenced here must have been built by then.
void ZeroMQAudioAgentImpl::Parts::registerHandlers() {
    const auto add = [this](std::unique_ptr<bus::MessageHandlerBase> handler) {
        controller->registerHandler(std::move(handler));
    };
    add(std::make_unique<PlaySoundMessageHandler>(*processing, *content, *sender, *soundRequests));
    add(std::make_unique<SelectVoiceMessageHandler>(*processing, *content, *sender));
    add(std::make_unique<UpdateSoundVolumeMessageHandler>(*processing, *sender, *soundRequests));
    add(std::make_unique<GetVoiceParameteresMessageHandler>(*processing));
    add(std::make_unique<SetVoiceParameterMessageHandler>(*processing));
    add(std::make_unique<GetVolumeGainMessageHandler>(*processing));
    add(std::make_unique<SetVolumeGainMessageHandler>(*processing));
    add(std::make_unique<StartAudioStreamingMessageHandler>(*playback, devices));
    add(std::make_unique<GetAudioDevicesMessageHandler>(*enumerator));
    add(std::make_unique<EngineVersionMessageHandler>(kAgentVersion));
    registerEngineSwitchHandlers(*switches, add);
    add(std::make_unique<StopAllSoundsMessageHandler>(*processing));
    add(std::make_unique<CloseAudioSessionsMessageHandler>([this] {
        logTagged(spdlog::level::info, kAgentTag, "Closing the audio sessions");
        sessions->updateAttachedClients({});
    }));
    // From the start, reading the id as each command comes: the controller takes commands from the moment the
    // broker answers the handshake, and one that came before a handler registered later was lost.
    add(std::make_unique<bus::ShutdownMessageHandler>(
        [this](const bus::ShutdownReason& reason) {
            logTagged(spdlog::level::info, kAgentTag, "Shutdown requested on the bus, reason={}", reason.reason);
            requestShutdown();
        },
        [this] { return sourceId.load(); },
        [this](const bus::Message& shutdown) { return shutdownSenders.judge(shutdown); }));
    // The first two keys are on the responses channel, so the answers to a login or token request
    // are caught and not the requests; a logout is caught as the command. Each key gets a handler
    // of its own, and all of them share one token provider.
    for (const auto& key : {bus::MessageKey{bus::toNumber(bus::Channel::Responses), "doLogin"},
                            bus::MessageKey{bus::toNumber(bus::Channel::Responses), "getAccessToken"},
                            bus::MessageKey{bus::toNumber(bus::Channel::Commands), "doLogout"}}) {
        add(std::make_unique<TokenAuthorizerMessageHandler>(key, *tokens));
    }

    bool registered = registerContentProviderCallbacks(*controller, *content);
    // This key must stay equal to the channel and type of the message that runHousekeeping()
    // posts, or the time-outs would no longer run. `&=` doesn't short-circuit, so this
    // registration is made even if the one before it failed.
    registered &= registerCallbackHandler(*controller,
                                          {bus::toNumber(bus::Channel::Undefined), std::string(kExpireContentRequests)},
                                          [this](const bus::Message&) -> std::optional<bus::Message> {
                                              content->expireOverdue();
                                              return std::nullopt;
                                          });
    if (!registered)
        logTagged(spdlog::level::err, kAgentTag, "Can't register the content provider's callbacks");
}

// Runs before the controller thread starts, which then owns the device ids.
void ZeroMQAudioAgentImpl::Parts::streamWithDefaultDevices() {
    bool connected = false;
    {
        // Held for this one query only. The answer may be out of date as soon as the lock is gone,
        // which is why listing the devices below still has its own catch.
        PulseAudioConnection::Lock lock(*connection);
        connected = connection->isConnected();
    }
    if (!connected) {
        logTagged(spdlog::level::info, kAgentTag, "No sound server yet: streaming the default source once it is there");
        playback->startStreamingWhenConnected(
            [](const std::vector<AudioDevice>& present) { return chooseDefaultStreamDevices(present); });
        return;
    }
    std::vector<AudioDevice> all;
    try {
        all = enumerator->devices();
    } catch (const PulseAudioError& error) {
        logTagged(spdlog::level::err, kAgentTag, "Can't stream on start: {}", error.what());
        return;
    }
    const auto chosen = chooseDefaultStreamDevices(all);
    if (!chosen) {
        logTagged(spdlog::level::err, kAgentTag, "Can't stream on start: {}", chosen.error().description);
        return;
    }
    const auto ids = idsOf(chosen.value());
    // Stored before the streams start and kept if the start fails. The StartAudioStreaming handler
    // is given the same settings object.
    devices.inputDeviceId = ids.input;
    devices.virtualDeviceId = ids.virtualMicrophone;
    devices.monitorDeviceId = ids.monitor;
    // A failure is logged and published by the playback engine.
    if (playback->startStreaming(ids.input, ids.virtualMicrophone, ids.monitor)) {
        logTagged(spdlog::level::info, kAgentTag,
                  "Streaming the default source on start; StartAudioStreaming picks other devices");
    }
}

// Ticks the content time-outs on the controller thread.
void ZeroMQAudioAgentImpl::Parts::runHousekeeping() {
    std::unique_lock lock(stateMutex);
    while (!shutdownRequested) {
        // The predicate keeps a spurious wake-up from ticking early, and a shutdown request ends
        // the wait at once instead of after the full period.
        stateChanged.wait_for(lock, kHousekeepingPeriod, [&] { return shutdownRequested; });
        if (shutdownRequested)
            break;
        // Posting happens without the lock, so requestShutdown() on another thread never has to
        // wait for the controller to take the message. A request made in this gap isn't lost: the
        // loop checks the flag again once the lock is back.
        lock.unlock();
        controller->onMessage(bus::Message{{bus::toNumber(bus::Channel::Undefined), 0, bus::kProtocolVersion},
                                           {{"type", kExpireContentRequests}},
                                           {}});
        lock.lock();
    }
}

ZeroMQAudioAgentImpl::ZeroMQAudioAgentImpl(AudioAgentConfig config)
    : parts_(std::make_unique<Parts>(std::move(config))) {
    // The callbacks below capture this reference and not the agent: Parts stays at one heap
    // address for its whole life. The reactor's callback can name a controller that is made only
    // afterwards, because the reactor doesn't run before start().
    Parts& p = *parts_;
    p.reactor = std::make_unique<bus::Reactor>(
        bus::ReactorConfig{[&p](bus::Message message) {
                               // Messages that were held back go to the controller ahead of the
                               // one that has just arrived: with A held and B arriving, it gets A,
                               // then B.
                               for (auto& held : p.shutdownSenders.observe(message))
                                   p.controller->onMessage(std::move(held));
                               p.controller->onMessage(std::move(message));
                           },
                           nullptr, p.config.subscribeAddress, p.config.publishAddress, 10ms});
    bus::MessagesControllerConfig controllerConfig;
    controllerConfig.source = ownIdentity();
    controllerConfig.handshakeCallback = [&p](std::uint32_t id) { p.sourceId.store(id); };
    controllerConfig.agentInitializedCallback = [&p](const bus::MessageSource& source) {
        if (source.sourceType == bus::SourceType::CDSAgent)
            p.content->onContentAgentReady();
    };
    controllerConfig.agentListRequested = [&p](const std::string& id) { p.shutdownSenders.expectAnswer(id); };
    p.controller = std::make_unique<bus::MessagesControllerImpl>(*p.reactor, std::move(controllerConfig));

    p.connection = std::make_unique<PulseAudioConnection>("Kestrane audio agent");
    p.sessions = std::make_unique<AudioSessionSubsystem>();
    p.processing = std::make_unique<AudioProcessingEngine>();
    p.virtualMicrophone = std::make_unique<VirtualAudioDevice>(
        *p.connection, *p.sessions, p.config.streamLatency.value_or(PulseAudioStream::defaultLatency),
        [&p](const std::string&) {
            // Set before the shutdown request, so an owner woken from waitForShutdown() already
            // finds the reason in endsForAnotherRunsVirtualMicrophone().
            p.anotherRunsVirtualMicrophone = true;
            p.requestShutdown();
        },
        // Also for a server that comes after the start: its devices are taken over then.
        [&p] {
            p.processing->holdMicrophoneUntilVoice();
            logTagged(spdlog::level::warn, kAgentTag,
                      "The run before ended with a voice on the virtual microphone: it carries silence until a voice "
                      "is selected again");
        });
    p.playback = std::make_unique<AudioPlaybackEngine>(*p.connection, *p.processing, playbackConfig(p.config, p.devices));
    p.enumerator = std::make_unique<AudioDeviceEnumerator>(*p.connection);
    // The source is given as a function, so the sender can ask for the current one instead of
    // keeping a copy from before the handshake.
    p.sender = std::make_unique<MessageSender>(*p.reactor, [&p] { return p.controller->source(); });
    p.notifier = std::make_unique<EventMessagesNotifier>(*p.sender);
    p.content = std::make_unique<ContentProvider>(
        *p.sender, p.config.contentApiKey, p.config.contentTimeout, [&p](const std::string& folder) {
            const auto set = p.processing->setContentPath(std::filesystem::u8path(folder));
            if (!set)
                logTagged(spdlog::level::err, kAgentTag, "Can't use the assets folder: {}", set.error().description);
        });
    // If the engine can't tell, the voice changer counts as off. This value and `hearMyself` are
    // only the tracker's starting state, read once here.
    const auto voiceChanger = p.processing->isVoiceChangerEnabled();
    p.metrics = std::make_unique<AudioSessionMetricsTracker>(
        *p.notifier,
        AudioSessionMetricsTracker::Sources{[&p] { return p.sessions->getGlobalSession(); },
                                            [&p] { return p.processing->getAiNodeXruns(); },
                                            voiceChanger && voiceChanger.value(), p.devices.hearMyself.load()});
    p.voiceNote = std::make_unique<VoiceOnVirtualMicrophone>(*p.virtualMicrophone);
    p.processingListeners = std::make_unique<AudioProcessingListeners>(
        std::vector<IAudioProcessingListener*>{p.notifier.get(), p.metrics.get(), p.voiceNote.get()});
    // The engine gets one listener, so the three are bundled. The bundle holds raw pointers and is
    // declared after them, so it is destroyed before them.
    p.processing->setListener(p.processingListeners.get());
    p.switches = std::make_unique<EngineSwitches>(EngineSwitches::Parts{
        *p.processing, p.devices, *p.metrics, *p.notifier, [&p] {
            // True only for a global session with at least one client; no session, or one with an
            // empty client list, gives false.
            const auto global = p.sessions->getGlobalSession();
            return global && !global->clientSessions.empty();
        }});
    // The provider stamps what it sends itself.
    p.tokens = std::make_unique<agents::auth::AuthTokenProvider>(
        spdlog::default_logger(), p.controller->source().sourceUuid.toString(),
        [&p](const bus::Message& message) { p.reactor->send(message); });
    p.playback->setListener(p.notifier.get());
    p.sessions->setListener(p.metrics.get());
}

ZeroMQAudioAgentImpl::~ZeroMQAudioAgentImpl() {
    Parts& p = *parts_;
    // Housekeeping is ended first, so that no tick is posted to a controller that is stopping. The
    // checks on the threads let an agent that was never started be destroyed too.
    p.requestShutdown();
    if (p.housekeeping.joinable())
        p.housekeeping.join();
    // Streams stop first, so their "stopped" event still goes out on the bus.
    p.playback->stopStreaming();
    // The recording clients' sessions end with the agent; the voice in use is reported last.
    p.sessions->updateAttachedClients({});
    // Removed only after the update above, so the tracker still hears of the sessions' end before
    // it reports the last voice.
    p.sessions->setListener(nullptr);
    p.metrics->reportLastVoiceUsage();
    if (p.controllerThread)
        p.controllerThread->stop();
    // Nothing posts sound requests any more; the one decoding still answers.
    p.soundRequests->stop();
    if (p.reactorThread) {
        // Gives the reactor a moment to publish what the shutdown sent.
        std::this_thread::sleep_for(50ms);
        p.reactorThread->stop();
    }
    // Detached once the threads have stopped. The listeners are declared after the engines and so
    // are destroyed before them; without this the engines would be left with dangling pointers.
    p.playback->setListener(nullptr);
    p.processing->setListener(nullptr);
}

// Call it once: a second call would assign to a housekeeping thread that is still joinable, which
// terminates the process. Handlers and default devices come before the threads, so the first
// message finds everything in place.
void ZeroMQAudioAgentImpl::start() {
    Parts& p = *parts_;
    p.registerHandlers();
    if (p.config.streamOnStart)
        p.streamWithDefaultDevices();
    p.reactorThread = std::make_unique<bus::WorkerThread>([&p] { p.reactor->run(); }, [&p] { p.reactor->stop(); });
    p.controllerThread =
        std::make_unique<bus::WorkerThread>([&p] { p.controller->runLoop(); }, [&p] { p.controller->scheduleStop(); });
    p.reactorThread->start();
    p.controllerThread->start();
    p.housekeeping = std::thread([&p] { p.runHousekeeping(); });
    logTagged(spdlog::level::info, kAgentTag, "Joining the bus, subscribe={}, publish={}", p.config.subscribeAddress,
              p.config.publishAddress);
}

void ZeroMQAudioAgentImpl::waitForShutdown() {
    // Returns at once if shutdown was requested earlier. It stops nothing itself; the destructor
    // does that.
    std::unique_lock lock(parts_->stateMutex);
    parts_->stateChanged.wait(lock, [this] { return parts_->shutdownRequested; });
}

void ZeroMQAudioAgentImpl::requestShutdown() { parts_->requestShutdown(); }

std::uint32_t ZeroMQAudioAgentImpl::sourceId() const { return parts_->sourceId.load(); }

std::string ZeroMQAudioAgentImpl::virtualMicrophoneName() const { return std::string(VirtualAudioDevice::sinkName); }

bool ZeroMQAudioAgentImpl::endsForAnotherRunsVirtualMicrophone() const {
    return parts_->anotherRunsVirtualMicrophone.load();
}

}  // namespace kestrane::audioagent

#include "kestrane/audioagent/VirtualAudioDevice.hpp"

#include <charconv>
#include <chrono>
#include <fmt/format.h>
#include <pulse/pulseaudio.h>
#include <spdlog/spdlog.h>
#include <unistd.h>
#include <vector>

namespace kestrane::audioagent {

struct VirtualAudioDevice::DeviceLookup {
    std::uint32_t index = 0;
    std::uint32_t module = PA_INVALID_INDEX;
    std::uint32_t monitorSourceIndex = PA_INVALID_INDEX;  // sinks only
    std::string owner;                                    // the run that made it, when one of ours did
};

namespace {

constexpr std::string_view virtualDeviceLogTag = "VirtualAudioDevice";

std::string ownerProperty(const std::string& ownerTag) {
    return std::string(virtualMicrophoneOwnerProperty) + "=\"" + ownerTag + "\"";
}

std::string nullSinkArguments(const std::string& ownerTag) {
    return "sink_name=" + std::string(VirtualAudioDevice::sinkName) + " sink_properties='device.description=\"" +
           std::string(VirtualAudioDevice::sinkDisplayName) + "\" " + ownerProperty(ownerTag) + "'";
}

// A source with the class and icon of a microphone, so that device lists show it as one.
std::string remapSourceArguments(const std::string& ownerTag, const std::string& monitorName) {
    return "master=" + monitorName + " source_name=" + std::string(VirtualAudioDevice::sourceName) +
           " source_properties='device.description=\"" + std::string(VirtualAudioDevice::displayName) +
           "\" device.class=\"sound\" device.icon_name=\"audio-input-microphone\" " + ownerProperty(ownerTag) + "'";
}

std::string ownerOf(const pa_proplist* properties) {
    const char* owner = pa_proplist_gets(properties, std::string(virtualMicrophoneOwnerProperty).c_str());
    return owner != nullptr ? owner : "";
}

std::uint32_t clientIdOf(const pa_source_output_info& info) {
    std::uint32_t processId = 0;
    if (const char* text = pa_proplist_gets(info.proplist, PA_PROP_APPLICATION_PROCESS_ID)) {
        const std::string_view digits(text);
        if (std::from_chars(digits.data(), digits.data() + digits.size(), processId).ec == std::errc()) {
            return processId;
        }
    }
    return info.index;
}

std::string clientNameOf(const pa_source_output_info& info) {
    if (const char* name = pa_proplist_gets(info.proplist, PA_PROP_APPLICATION_NAME)) {
        return name;
    }
    return info.name != nullptr ? info.name : "";
}

void setRecorderMuted(pa_context* context, std::uint32_t recorder, bool muted) {
    if (pa_operation* operation =
            pa_context_set_source_output_mute(context, recorder, muted ? 1 : 0, nullptr, nullptr)) {
        pa_operation_unref(operation);
    }
}

// With the connection's lock held. Returns the module's index; throws VirtualMicrophoneRefused when the server
// refuses it, PulseAudioError when the server is gone.
std::uint32_t loadModule(PulseAudioConnection& connection, const char* module, const std::string& arguments) {
    std::uint32_t index = PA_INVALID_INDEX;
    connection.await(pa_context_load_module(
        connection.context(), module, arguments.c_str(),
        [](pa_context*, std::uint32_t loaded, void* result) { *static_cast<std::uint32_t*>(result) = loaded; },
        &index));
    if (index == PA_INVALID_INDEX) {
        throw VirtualMicrophoneRefused("Can't create the virtual microphone (" + std::string(module) +
                                       "): " + connection.lastError());
    }
    return index;
}

void unloadModule(PulseAudioConnection& connection, std::uint32_t module) {
    try {
        PulseAudioConnection::Lock lock(connection);
        connection.unloadModule(module);
    } catch (const PulseAudioError&) {
        // The server is gone, and the module with it.
    }
}

// A null sink made a moment ago renders the first block of up to two seconds ahead at once and then waits
// for its end, whatever latency a stream asks for meanwhile: for that long its monitor delivers nothing
// and streams into it stall. Resuming from a suspend starts its clock afresh at the latency it now holds.
void restartRendering(PulseAudioConnection& connection, const std::string& sinkName) {
    PulseAudioConnection::Lock lock(connection);
    for (const int suspend : {1, 0}) {
        connection.await(
            pa_context_suspend_sink_by_name(connection.context(), sinkName.c_str(), suspend, nullptr, nullptr));
    }
}

// With the connection's lock held.
std::string defaultSourceName(PulseAudioConnection& connection) {
    std::string name;
    connection.await(pa_context_get_server_info(
        connection.context(),
        [](pa_context*, const pa_server_info* info, void* result) {
            if (info != nullptr && info->default_source_name != nullptr) {
                *static_cast<std::string*>(result) = info->default_source_name;
            }
        },
        &name));
    return name;
}

}  // namespace

VirtualAudioDevice::VirtualAudioDevice(PulseAudioConnection& connection, AudioSessionSubsystem& sessions,
                                       std::chrono::milliseconds holdLatency,
                                       std::function<void(const std::string&)> anotherRunFeedsIt,
                                       std::function<void()> tookOverAVoice)
    : connection_(connection),
      sessions_(sessions),
      holdLatency_(holdLatency),
      anotherRunFeedsIt_(std::move(anotherRunFeedsIt)),
      tookOverAVoice_(std::move(tookOverAVoice)),
      monitorSourceName_(std::string(sinkName) + ".monitor") {
    bool connected = false;
    {
        // Listening before looking: a server that comes up after the look is heard of.
        PulseAudioConnection::Lock lock(connection_);
        listenerToken_ = connection_.addEventListener([this](const SoundServerEvent& event) {
            if (event.facility == SoundServerEvent::Facility::SourceOutput) {
                if (event.kind == SoundServerEvent::Kind::Remove) {
                    heldRecorders_.erase(event.index);
                }
                refreshClients();
                return;
            }
            if (event.facility == SoundServerEvent::Facility::Server) {
                if (event.kind == SoundServerEvent::Kind::Remove) {
                    devicesReady_ = false;
                    recorders_.clear();
                    heldRecorders_.clear();
                    sessions_.updateAttachedClients({});  // they recorded from the server that is gone
                    return;
                }
                {
                    std::lock_guard lock(restoreMutex_);
                    serverRestarted_ = true;
                }
                restoreRequested_.notify_one();
                return;
            }
            const bool lost =
                event.kind == SoundServerEvent::Kind::Remove &&
                ((event.facility == SoundServerEvent::Facility::Sink && event.index == sinkIndex_.load()) ||
                 (event.facility == SoundServerEvent::Facility::Source &&
                  (event.index == sourceIndex_.load() || event.index == monitorSourceIndex_.load())));
            if (lost) {
                holdRecorders();
                {
                    std::lock_guard lock(restoreMutex_);
                    devicesLost_ = true;
                }
                restoreRequested_.notify_one();
            }
        });
        connected = connection_.isConnected();
    }
    if (connected) {
        try {
            claimServer();
            adoptEndedRun();
            refuseAnotherLiveRunsDevices();
            removeAbandonedDevices();
            provideDevices();
            everProvided_ = true;
        } catch (...) {
            connection_.removeEventListener(listenerToken_);
            latencyHolder_.reset();
            removeCreatedDevices();
            throw;
        }
    }
    restorer_ = std::thread([this] { restoreLostDevices(); });
    PulseAudioConnection::Lock lock(connection_);
    if (connected) {
        returnRecorders();
    }
    refreshClients();
}

void VirtualAudioDevice::adoptEndedRun() {
    const auto sink = findSink();
    if (!sink || sink->module == PA_INVALID_INDEX || !owner_.adopt(sink->owner)) {
        return;
    }
    createdSinkModule_ = sink->module;
    adoptedSinkToRestart_ = true;
    if (const auto source = findSource();
        source && source->module != PA_INVALID_INDEX && source->owner == sink->owner) {
        createdSourceModule_ = source->module;
    }
    spdlog::info("[{}] Took over the virtual microphone an ended run left{}", virtualDeviceLogTag,
                 owner_.adoptedRunCarriedVoice() ? ", where it carried a voice" : "");
    if (owner_.adoptedRunCarriedVoice()) {
        tookOverVoice_ = true;
        if (tookOverAVoice_)
            tookOverAVoice_();
    }
}

void VirtualAudioDevice::noteCarriesVoice(bool carries) { owner_.noteCarriesVoice(carries); }

namespace {

VirtualMicrophoneInUse anotherRunFeedsTheVirtualMicrophone() {
    return VirtualMicrophoneInUse(
        "Another Kestrane run feeds the virtual microphone of this sound server (" +
        std::string(VirtualAudioDevice::sinkName) +
        "): only one run at a time may use it. End the other run (another session or runtime folder of this user) "
        "and start again");
}

}  // namespace

void VirtualAudioDevice::claimServer() {
    std::uint32_t cookie = 0;
    {
        PulseAudioConnection::Lock lock(connection_);
        connection_.await(pa_context_get_server_info(
            connection_.context(),
            [](pa_context*, const pa_server_info* info, void* result) {
                if (info != nullptr)
                    *static_cast<std::uint32_t*>(result) = info->cookie;
            },
            &cookie));
    }
    claim_ = SoundServerClaim::take(cookie);
    if (!claim_)
        throw anotherRunFeedsTheVirtualMicrophone();
}

// A run that lives plays its latency holder into its sink, under its own token; a run that ended plays
// nothing any more, wherever its lock file may be. A run is a process: what this process plays is its own.
void VirtualAudioDevice::refuseAnotherLiveRunsDevices() {
    const auto sink = findSink();
    if (!sink || sink->owner.empty() || sink->owner == owner_.token())
        return;  // none, the user's own, or this run's
    struct Listing {
        std::uint32_t sink;
        const std::string* owner;
        std::string ownProcess = std::to_string(::getpid());
        bool fed = false;
    } listing{sink->index, &sink->owner};
    {
        PulseAudioConnection::Lock lock(connection_);
        connection_.await(pa_context_get_sink_input_info_list(
            connection_.context(),
            [](pa_context*, const pa_sink_input_info* info, int endOfList, void* self) {
                auto& listing = *static_cast<Listing*>(self);
                if (endOfList == 0 && info != nullptr && info->sink == listing.sink &&
                    ownerOf(info->proplist) == *listing.owner) {
                    const char* process = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
                    listing.fed = listing.fed || process == nullptr || listing.ownProcess != process;
                }
            },
            &listing));
    }
    if (listing.fed) {
        throw anotherRunFeedsTheVirtualMicrophone();
    }
}

void VirtualAudioDevice::removeAbandonedDevices() {
    const auto removed = removeAbandonedVirtualMicrophones(
        connection_, [this](const std::set<std::uint32_t>& sources) { holdRecordersOf(sources); });
    if (removed > 0) {
        spdlog::info("[{}] Removed {} devices of the virtual microphone that an ended run left behind",
                     virtualDeviceLogTag, removed);
    }
}

void VirtualAudioDevice::holdRecordersOf(const std::set<std::uint32_t>& sources) {
    struct Listing {
        const std::set<std::uint32_t>* sources;
        std::map<std::uint32_t, Recorder> found;
    } listing{&sources, {}};
    connection_.await(pa_context_get_source_output_info_list(
        connection_.context(),
        [](pa_context*, const pa_source_output_info* info, int endOfList, void* self) {
            auto& listing = *static_cast<Listing*>(self);
            // A remapped source's own stream on a monitor goes with its source.
            if (endOfList == 0 && info != nullptr && info->owner_module == PA_INVALID_INDEX &&
                listing.sources->count(info->source) > 0) {
                listing.found.emplace(info->index, Recorder{false, info->mute != 0});
            }
        },
        &listing));
    for (const auto& [index, recorder] : listing.found) {
        if (heldRecorders_.emplace(index, recorder).second) {
            setRecorderMuted(connection_.context(), index, true);
        }
    }
}

VirtualAudioDevice::~VirtualAudioDevice() {
    connection_.removeEventListener(listenerToken_);
    {
        std::lock_guard lock(restoreMutex_);
        quitting_ = true;
    }
    restoreRequested_.notify_one();
    restorer_.join();
    latencyHolder_.reset();
    try {
        PulseAudioConnection::Lock lock(connection_);
        // Without the agent there is no voice to give them: they get back what they would have had.
        for (const auto& [index, recorder] : heldRecorders_) {
            setRecorderMuted(connection_.context(), index, recorder.muted);
        }
        // The server answers in order: once this request is done, no listing started earlier is pending.
        connection_.await(pa_context_get_server_info(connection_.context(), nullptr, nullptr));
    } catch (const PulseAudioError&) {
        // The server is gone: nothing is pending any more.
    }
    removeCreatedDevices();
}

bool VirtualAudioDevice::provideDevices() {
    devicesReady_ = false;
    bool made = false;
    auto sink = findSink();
    if (!sink) {
        {
            PulseAudioConnection::Lock lock(connection_);
            createdSinkModule_ = loadModule(connection_, "module-null-sink", nullSinkArguments(owner_.token()));
        }
        made = true;
        sink = awaitListed(&VirtualAudioDevice::findSink);
        if (!sink) {
            throw PulseAudioError(fmt::format(
                "The sound server did not list the virtual microphone within {} ms of its creation", listingTimeoutMs));
        }
    }
    if (!latencyHolder_ || sink->index != sinkIndex_.load()) {
        latencyHolder_.reset();
        latencyHolder_ = std::make_unique<SinkLatencyHolder>(connection_, std::string(sinkName), owner_.token(),
                                                             static_cast<std::uint32_t>(holdLatency_.count()));
        // A sink taken over that nobody recorded from fell back to its longest blocks with the run that ended.
        if (made || adoptedSinkToRestart_) {
            restartRendering(connection_, std::string(sinkName));
        }
        adoptedSinkToRestart_ = false;
    }
    sinkIndex_ = sink->index;
    monitorSourceIndex_ = sink->monitorSourceIndex;

    auto source = findSource();
    if (!source) {
        {
            PulseAudioConnection::Lock lock(connection_);
            // A new microphone of the highest class could become the default source: programs, the
            // agent's own capture among them, would then record the voice changer's output.
            const std::string defaultBefore = defaultSourceName(connection_);
            createdSourceModule_ = loadModule(connection_, "module-remap-source",
                                              remapSourceArguments(owner_.token(), monitorSourceName_));
            made = true;
            if (!defaultBefore.empty() && defaultBefore != sourceName && defaultSourceName(connection_) == sourceName) {
                connection_.await(
                    pa_context_set_default_source(connection_.context(), defaultBefore.c_str(), nullptr, nullptr));
            }
        }
        source = awaitListed(&VirtualAudioDevice::findSource);
        if (!source) {
            throw PulseAudioError(fmt::format(
                "The sound server did not list the virtual microphone's source within {} ms of its creation",
                listingTimeoutMs));
        }
    }
    sourceIndex_ = source->index;
    sourceModule_ = source->module;
    devicesReady_ = true;
    return made;
}

void VirtualAudioDevice::restoreLostDevices() {
    std::unique_lock lock(restoreMutex_);
    while (true) {
        restoreRequested_.wait(lock, [this] { return devicesLost_ || serverRestarted_ || quitting_; });
        if (quitting_) {
            return;
        }
        const bool serverRestarted = serverRestarted_;
        devicesLost_ = false;
        serverRestarted_ = false;
        lock.unlock();
        if (refused_) {
            lock.lock();
            continue;  // another run's virtual microphone: this run makes none
        }
        try {
            if (serverRestarted) {
                // Whatever was made on the server that went away went with it; its module numbers may now
                // belong to other modules. A server seen for the first time may hold what a crashed run left.
                latencyHolder_.reset();
                createdSinkModule_.reset();
                createdSourceModule_.reset();
                claim_.reset();
                claimServer();
                adoptEndedRun();
                refuseAnotherLiveRunsDevices();
                removeAbandonedDevices();
            }
            // One removal is heard as several events (the sink, its monitor, the source), and one heard
            // while the devices were being made again asks for another pass: that pass finds them in place.
            const bool madeNow = provideDevices();
            if (madeNow) {
                if (everProvided_) {
                    spdlog::warn("[{}] The virtual microphone was {} and has been made again", virtualDeviceLogTag,
                                 serverRestarted ? "lost with the sound server" : "removed from the sound server");
                } else {
                    spdlog::info("[{}] The sound server is there: the virtual microphone has been made",
                                 virtualDeviceLogTag);
                }
            }
            everProvided_ = true;
            PulseAudioConnection::Lock connectionLock(connection_);
            returnRecorders();
            refreshClients();
        } catch (const PulseAudioError& error) {
            spdlog::error("[{}] The virtual microphone {}: {}", virtualDeviceLogTag,
                          everProvided_ ? "was removed and can't be made again" : "can't be made", error.what());
        } catch (const VirtualMicrophoneInUse& refusal) {
            refused_ = true;
            spdlog::critical("[{}] {}", virtualDeviceLogTag, refusal.what());
            if (anotherRunFeedsIt_)
                anotherRunFeedsIt_(refusal.what());
        }
        lock.lock();
    }
}

void VirtualAudioDevice::removeCreatedDevices() {
    if (createdSourceModule_) {
        unloadModule(connection_, *createdSourceModule_);
    }
    if (createdSinkModule_) {
        unloadModule(connection_, *createdSinkModule_);
    }
    // Whatever else carries this run's mark goes too: nothing of the agent outlives it.
    try {
        removeOwnedVirtualMicrophones(connection_, [this](std::string_view owner) { return owner == owner_.token(); });
    } catch (const PulseAudioError&) {
        // The server is gone, and the devices with it.
    }
}

std::optional<VirtualAudioDevice::DeviceLookup> VirtualAudioDevice::findSink() {
    std::optional<DeviceLookup> found;
    PulseAudioConnection::Lock lock(connection_);
    // A missing sink ends the request with an error (the callback sees no sink), not a failed operation.
    connection_.await(pa_context_get_sink_info_by_name(
        connection_.context(), std::string(sinkName).c_str(),
        [](pa_context*, const pa_sink_info* info, int endOfList, void* result) {
            if (endOfList == 0 && info != nullptr) {
                *static_cast<std::optional<DeviceLookup>*>(result) =
                    DeviceLookup{info->index, info->owner_module, info->monitor_source, ownerOf(info->proplist)};
            }
        },
        &found));
    return found;
}

// PipeWire's server answers a module's loading before it lists the device the module made (a remapped source
// comes a few turns of its main loop later, more on a busy machine). Each question is a round trip that gives
// the server another turn.
std::optional<VirtualAudioDevice::DeviceLookup> VirtualAudioDevice::awaitListed(
    std::optional<DeviceLookup> (VirtualAudioDevice::*find)()) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(listingTimeoutMs);
    auto found = (this->*find)();
    while (!found && std::chrono::steady_clock::now() < deadline) {
        found = (this->*find)();
    }
    return found;
}

std::optional<VirtualAudioDevice::DeviceLookup> VirtualAudioDevice::findSource() {
    std::optional<DeviceLookup> found;
    PulseAudioConnection::Lock lock(connection_);
    connection_.await(pa_context_get_source_info_by_name(
        connection_.context(), std::string(sourceName).c_str(),
        [](pa_context*, const pa_source_info* info, int endOfList, void* result) {
            if (endOfList == 0 && info != nullptr) {
                *static_cast<std::optional<DeviceLookup>*>(result) =
                    DeviceLookup{info->index, info->owner_module, PA_INVALID_INDEX, ownerOf(info->proplist)};
            }
        },
        &found));
    return found;
}

void VirtualAudioDevice::refreshClients() {
    if (!devicesReady_) {
        return;  // a listing now would take the source's own stream for a client; one follows once they are
    }
    struct Listing {
        VirtualAudioDevice* device;
        std::uint32_t sourceIndex;
        std::uint32_t monitorSourceIndex;
        std::uint32_t sourceModule;
        std::map<std::uint32_t, Recorder> recorders;
        std::vector<AttachedClient> clients;
    };
    auto* listing = new Listing{this, sourceIndex_.load(), monitorSourceIndex_.load(), sourceModule_.load(), {}, {}};
    pa_operation* operation = pa_context_get_source_output_info_list(
        connection_.context(),
        [](pa_context*, const pa_source_output_info* info, int endOfList, void* self) {
            auto* listing = static_cast<Listing*>(self);
            VirtualAudioDevice& device = *listing->device;
            if (endOfList == 0 && info != nullptr) {
                // The remapped source's own stream on the monitor carries what its recorders get: it is no
                // client. A held recorder still is one, wherever the server has put it meanwhile.
                const bool onMonitor =
                    info->source == listing->monitorSourceIndex && info->owner_module != listing->sourceModule;
                const auto held = device.heldRecorders_.find(info->index);
                if (held != device.heldRecorders_.end()) {
                    listing->recorders.emplace(info->index, held->second);
                } else if (info->source == listing->sourceIndex || onMonitor) {
                    listing->recorders.emplace(info->index, Recorder{onMonitor, info->mute != 0});
                } else {
                    return;
                }
                listing->clients.push_back({clientIdOf(*info), clientNameOf(*info)});
                return;
            }
            if (endOfList > 0) {
                device.recorders_ = std::move(listing->recorders);
                device.sessions_.updateAttachedClients(listing->clients);
            }
        },
        listing);
    if (operation == nullptr) {
        delete listing;
        return;
    }
    // The listing goes when the operation ends, answered or not: a server lost meanwhile cancels the operation
    // without calling the list callback again. The state changes after the list callback's last call.
    pa_operation_set_state_callback(
        operation,
        [](pa_operation* ended, void* self) {
            if (pa_operation_get_state(ended) != PA_OPERATION_RUNNING)
                delete static_cast<Listing*>(self);
        },
        listing);
    pa_operation_unref(operation);
}

void VirtualAudioDevice::holdRecorders() {
    for (const auto& [index, recorder] : recorders_) {
        if (heldRecorders_.emplace(index, recorder).second) {
            setRecorderMuted(connection_.context(), index, true);
        }
    }
}

void VirtualAudioDevice::returnRecorders() {
    const auto held = heldRecorders_;
    for (const auto& [index, recorder] : held) {
        const std::uint32_t target = recorder.onMonitor ? monitorSourceIndex_.load() : sourceIndex_.load();
        // A recorder that ended meanwhile fails to move: it needs nothing more.
        connection_.await(
            pa_context_move_source_output_by_index(connection_.context(), index, target, nullptr, nullptr));
        setRecorderMuted(connection_.context(), index, recorder.muted);
        heldRecorders_.erase(index);
    }
}

}  // namespace kestrane::audioagent

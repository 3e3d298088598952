#include "kestrane/audioagent/VirtualAudioDevice.hpp"

#include "kestrane/audioagent/VirtualMicrophoneOwnership.hpp"

#include <charconv>
#include <pulse/pulseaudio.h>
#include <spdlog/spdlog.h>
#include <vector>

namespace kestrane::audioagent {

struct VirtualAudioDevice::DeviceLookup {
    std::uint32_t index = 0;
    std::uint32_t module = PA_INVALID_INDEX;
    std::uint32_t monitorSourceIndex = PA_INVALID_INDEX;  // sinks only
};

namespace {

constexpr std::string_view logTag = "VirtualAudioDevice";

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

struct ClientListing {
    AudioSessionSubsystem* sessions;
    std::uint32_t sourceIndex;
    std::uint32_t monitorSourceIndex;
    std::uint32_t sourceModule;
    std::vector<AttachedClient> clients;

    // The remapped source's own stream on the monitor carries what its recorders get: it is no client.
    bool isClient(const pa_source_output_info& info) const {
        return info.source == sourceIndex || (info.source == monitorSourceIndex && info.owner_module != sourceModule);
    }
};

// With the connection's lock held. Returns the module's index; throws PulseAudioError.
std::uint32_t loadModule(PulseAudioConnection& connection, const char* module, const std::string& arguments) {
    std::uint32_t index = PA_INVALID_INDEX;
    connection.await(pa_context_load_module(
        connection.context(), module, arguments.c_str(),
        [](pa_context*, std::uint32_t loaded, void* result) { *static_cast<std::uint32_t*>(result) = loaded; },
        &index));
    if (index == PA_INVALID_INDEX) {
        throw PulseAudioError("Can't create the virtual microphone (" + std::string(module) +
                              "): " + connection.lastError());
    }
    return index;
}

void unloadModule(PulseAudioConnection& connection, std::uint32_t module) {
    try {
        PulseAudioConnection::Lock lock(connection);
        connection.await(pa_context_unload_module(connection.context(), module, nullptr, nullptr));
    } catch (const PulseAudioError&) {
        // The server is gone, and the module with it.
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

VirtualAudioDevice::VirtualAudioDevice(PulseAudioConnection& connection, AudioSessionSubsystem& sessions)
    : connection_(connection),
      sessions_(sessions),
      ownerTag_(thisProcessOwnerTag()),
      monitorSourceName_(std::string(sinkName) + ".monitor") {
    if (const auto removed = removeAbandonedVirtualMicrophones(connection_); removed > 0) {
        spdlog::info("[{}] Removed {} devices of the virtual microphone that an ended run left behind", logTag,
                     removed);
    }
    try {
        provideDevices();
    } catch (const PulseAudioError&) {
        latencyHolder_.reset();
        removeCreatedDevices();
        throw;
    }

    listenerToken_ = connection_.addEventListener([this](const SoundServerEvent& event) {
        if (event.facility == SoundServerEvent::Facility::SourceOutput) {
            refreshClients();
            return;
        }
        if (event.facility == SoundServerEvent::Facility::Server) {
            if (event.kind == SoundServerEvent::Kind::Remove) {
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
             (event.facility == SoundServerEvent::Facility::Source && event.index == sourceIndex_.load()));
        if (lost) {
            {
                std::lock_guard lock(restoreMutex_);
                devicesLost_ = true;
            }
            restoreRequested_.notify_one();
        }
    });
    restorer_ = std::thread([this] { restoreLostDevices(); });
    PulseAudioConnection::Lock lock(connection_);
    refreshClients();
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
        // The server answers in order: once this request is done, no listing started earlier is pending.
        connection_.await(pa_context_get_server_info(connection_.context(), nullptr, nullptr));
    } catch (const PulseAudioError&) {
        // The server is gone: nothing is pending any more.
    }
    removeCreatedDevices();
}

void VirtualAudioDevice::provideDevices() {
    auto sink = findSink();
    if (!sink) {
        {
            PulseAudioConnection::Lock lock(connection_);
            createdSinkModule_ = loadModule(connection_, "module-null-sink", nullSinkArguments(ownerTag_));
        }
        sink = findSink();
        if (!sink) {
            throw PulseAudioError("The virtual microphone vanished right after it was created");
        }
    }
    if (!latencyHolder_ || sink->index != sinkIndex_.load()) {
        latencyHolder_.reset();
        latencyHolder_ = std::make_unique<SinkLatencyHolder>(connection_, std::string(sinkName));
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
            createdSourceModule_ =
                loadModule(connection_, "module-remap-source", remapSourceArguments(ownerTag_, monitorSourceName_));
            if (!defaultBefore.empty() && defaultBefore != sourceName && defaultSourceName(connection_) == sourceName) {
                connection_.await(
                    pa_context_set_default_source(connection_.context(), defaultBefore.c_str(), nullptr, nullptr));
            }
        }
        source = findSource();
        if (!source) {
            throw PulseAudioError("The virtual microphone's source vanished right after it was created");
        }
    }
    sourceIndex_ = source->index;
    sourceModule_ = source->module;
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
        if (serverRestarted) {
            // Whatever was made on the server that went away went with it; its module numbers may now
            // belong to other modules.
            latencyHolder_.reset();
            createdSinkModule_.reset();
            createdSourceModule_.reset();
        }
        try {
            provideDevices();
            spdlog::warn("[{}] The virtual microphone was {} and has been made again", logTag,
                         serverRestarted ? "lost with the sound server" : "removed from the sound server");
            PulseAudioConnection::Lock connectionLock(connection_);
            refreshClients();
        } catch (const PulseAudioError& error) {
            spdlog::error("[{}] The virtual microphone was removed and can't be made again: {}", logTag, error.what());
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
                    DeviceLookup{info->index, info->owner_module, info->monitor_source};
            }
        },
        &found));
    return found;
}

std::optional<VirtualAudioDevice::DeviceLookup> VirtualAudioDevice::findSource() {
    std::optional<DeviceLookup> found;
    PulseAudioConnection::Lock lock(connection_);
    connection_.await(pa_context_get_source_info_by_name(
        connection_.context(), std::string(sourceName).c_str(),
        [](pa_context*, const pa_source_info* info, int endOfList, void* result) {
            if (endOfList == 0 && info != nullptr) {
                *static_cast<std::optional<DeviceLookup>*>(result) = DeviceLookup{info->index, info->owner_module};
            }
        },
        &found));
    return found;
}

void VirtualAudioDevice::refreshClients() {
    auto* listing =
        new ClientListing{&sessions_, sourceIndex_.load(), monitorSourceIndex_.load(), sourceModule_.load(), {}};
    pa_operation* operation = pa_context_get_source_output_info_list(
        connection_.context(),
        [](pa_context*, const pa_source_output_info* info, int endOfList, void* self) {
            auto* listing = static_cast<ClientListing*>(self);
            if (endOfList == 0 && info != nullptr) {
                if (listing->isClient(*info)) {
                    listing->clients.push_back({clientIdOf(*info), clientNameOf(*info)});
                }
                return;
            }
            if (endOfList > 0) {
                listing->sessions->updateAttachedClients(listing->clients);
            }
            delete listing;
        },
        listing);
    if (operation == nullptr) {
        delete listing;
        return;
    }
    pa_operation_unref(operation);
}

}  // namespace kestrane::audioagent

#include "kestrane/audioagent/VirtualAudioDevice.hpp"

#include <charconv>
#include <pulse/pulseaudio.h>
#include <vector>

namespace kestrane::audioagent {

struct VirtualAudioDevice::SinkLookup {
    std::uint32_t index = 0;
    std::uint32_t monitorSourceIndex = 0;
    std::string monitorSourceName;
};

namespace {

std::string nullSinkArguments() {
    return "sink_name=" + std::string(VirtualAudioDevice::sinkName) + " sink_properties='device.description=\"" +
           std::string(VirtualAudioDevice::displayName) + "\"'";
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
    std::uint32_t monitorSourceIndex;
    std::vector<AttachedClient> clients;
};

}  // namespace

VirtualAudioDevice::VirtualAudioDevice(PulseAudioConnection& connection, AudioSessionSubsystem& sessions)
    : connection_(connection), sessions_(sessions) {
    auto sink = findSink();
    if (!sink) {
        std::uint32_t module = PA_INVALID_INDEX;
        {
            PulseAudioConnection::Lock lock(connection_);
            connection_.await(pa_context_load_module(
                connection_.context(), "module-null-sink", nullSinkArguments().c_str(),
                [](pa_context*, std::uint32_t index, void* module) { *static_cast<std::uint32_t*>(module) = index; },
                &module));
        }
        if (module == PA_INVALID_INDEX) {
            throw PulseAudioError("Can't create the virtual microphone: " + connection_.lastError());
        }
        createdModule_ = module;
    }
    try {
        sink = findSink();
        if (!sink) {
            throw PulseAudioError("The virtual microphone vanished right after it was created");
        }
        latencyHolder_ = std::make_unique<SinkLatencyHolder>(connection_, std::string(sinkName));
    } catch (const PulseAudioError&) {
        removeCreatedSink();
        throw;
    }
    sinkIndex_ = sink->index;
    monitorSourceIndex_ = sink->monitorSourceIndex;
    monitorSourceName_ = sink->monitorSourceName;

    listenerToken_ = connection_.addEventListener([this](const SoundServerEvent& event) {
        if (event.facility == SoundServerEvent::Facility::SourceOutput) {
            refreshClients();
        }
    });
    PulseAudioConnection::Lock lock(connection_);
    refreshClients();
}

VirtualAudioDevice::~VirtualAudioDevice() {
    connection_.removeEventListener(listenerToken_);
    latencyHolder_.reset();
    try {
        PulseAudioConnection::Lock lock(connection_);
        // The server answers in order: once this request is done, no listing started earlier is pending.
        connection_.await(pa_context_get_server_info(connection_.context(), nullptr, nullptr));
    } catch (const PulseAudioError&) {
        // The server is gone: nothing is pending any more.
    }
    removeCreatedSink();
}

void VirtualAudioDevice::removeCreatedSink() {
    if (!createdModule_) {
        return;
    }
    try {
        PulseAudioConnection::Lock lock(connection_);
        connection_.await(pa_context_unload_module(connection_.context(), *createdModule_, nullptr, nullptr));
    } catch (const PulseAudioError&) {
        // The server is gone, and the sink with it.
    }
}

std::optional<VirtualAudioDevice::SinkLookup> VirtualAudioDevice::findSink() {
    std::optional<SinkLookup> found;
    PulseAudioConnection::Lock lock(connection_);
    // A missing sink ends the request with an error (the callback sees no sink), not a failed operation.
    pa_operation* operation = pa_context_get_sink_info_by_name(
        connection_.context(), std::string(sinkName).c_str(),
        [](pa_context*, const pa_sink_info* info, int endOfList, void* result) {
            if (endOfList == 0 && info != nullptr) {
                *static_cast<std::optional<SinkLookup>*>(result) =
                    SinkLookup{info->index, info->monitor_source, info->monitor_source_name};
            }
        },
        &found);
    connection_.await(operation);
    return found;
}

void VirtualAudioDevice::refreshClients() {
    auto* listing = new ClientListing{&sessions_, monitorSourceIndex_, {}};
    pa_operation* operation = pa_context_get_source_output_info_list(
        connection_.context(),
        [](pa_context*, const pa_source_output_info* info, int endOfList, void* self) {
            auto* listing = static_cast<ClientListing*>(self);
            if (endOfList == 0 && info != nullptr) {
                if (info->source == listing->monitorSourceIndex) {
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

#include "kestrane/audioagent/VirtualMicrophoneOwnership.hpp"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <pulse/pulseaudio.h>
#include <set>
#include <unistd.h>
#include <vector>

namespace kestrane::audioagent {

namespace {

std::string hostName() {
    char name[256] = {};
    if (gethostname(name, sizeof(name) - 1) != 0) {
        return {};
    }
    return name;
}

struct AbandonedModules {
    std::set<std::uint32_t> sourceModules;
    std::set<std::uint32_t> sinkModules;
};

// Info is pa_sink_info or pa_source_info, which share these members.
template <class Info>
void noteIfAbandoned(const Info* info, int endOfList, std::set<std::uint32_t>& modules) {
    if (endOfList != 0 || info == nullptr || info->owner_module == PA_INVALID_INDEX) {
        return;
    }
    const char* owner = pa_proplist_gets(info->proplist, std::string(virtualMicrophoneOwnerProperty).c_str());
    if (owner != nullptr && ownerHasEnded(owner)) {
        modules.insert(info->owner_module);
    }
}

}  // namespace

std::string thisProcessOwnerTag() { return std::to_string(getpid()) + "@" + hostName(); }

bool ownerHasEnded(std::string_view ownerTag) {
    const auto at = ownerTag.find('@');
    if (at == std::string_view::npos || ownerTag.substr(at + 1) != hostName()) {
        return false;
    }
    pid_t processId = 0;
    const auto digits = ownerTag.substr(0, at);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), processId);
    if (error != std::errc() || end != digits.data() + digits.size() || processId <= 0) {
        return false;
    }
    return kill(processId, 0) != 0 && errno == ESRCH;
}

std::size_t removeAbandonedVirtualMicrophones(PulseAudioConnection& connection) {
    AbandonedModules abandoned;
    PulseAudioConnection::Lock lock(connection);
    connection.await(pa_context_get_source_info_list(
        connection.context(),
        [](pa_context*, const pa_source_info* info, int endOfList, void* modules) {
            noteIfAbandoned(info, endOfList, static_cast<AbandonedModules*>(modules)->sourceModules);
        },
        &abandoned));
    connection.await(pa_context_get_sink_info_list(
        connection.context(),
        [](pa_context*, const pa_sink_info* info, int endOfList, void* modules) {
            noteIfAbandoned(info, endOfList, static_cast<AbandonedModules*>(modules)->sinkModules);
        },
        &abandoned));
    std::vector<std::uint32_t> order(abandoned.sourceModules.begin(), abandoned.sourceModules.end());
    order.insert(order.end(), abandoned.sinkModules.begin(), abandoned.sinkModules.end());
    std::size_t unloaded = 0;
    for (const auto module : order) {
        bool succeeded = false;
        // A source whose sink went first may already have unloaded itself: that is no failure.
        connection.await(pa_context_unload_module(
            connection.context(), module,
            [](pa_context*, int success, void* result) { *static_cast<bool*>(result) = success != 0; }, &succeeded));
        unloaded += succeeded ? 1 : 0;
    }
    return unloaded;
}

}  // namespace kestrane::audioagent

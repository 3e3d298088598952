#include "kestrane/services/kit/LiveVoiceMemory.hpp"

#include "kestrane/bus/PayloadMembers.hpp"

#include <algorithm>

namespace kestrane {

namespace bus = agents::bus;

namespace {

template <class Value>
void pushBounded(std::deque<Value>& values, Value value, std::size_t limit) {
    if (values.size() == limit)
        values.pop_front();
    values.push_back(std::move(value));
}

}  // namespace

std::optional<bus::Message> LiveVoiceMemory::observe(const bus::Message& message) {
    const auto channel = message.header.channel;
    const auto type = bus::textMember(message.payload, "type");
    std::lock_guard lock(mutex_);
    if (const auto joined = std::find(joiningAudioAgents_.begin(), joiningAudioAgents_.end(), message.header.sourceId);
        joined != joiningAudioAgents_.end()) {
        joiningAudioAgents_.erase(joined);
        return lastSelection_;
    }
    if (channel == bus::toNumber(bus::Channel::Commands) && type == "selectVoice") {
        lastSelection_ = message;
    } else if (channel == bus::toNumber(bus::Channel::Init) && type == "InitComplete" &&
               bus::textMember(message.payload, "sourceType") == "AudioAgent") {
        pushBounded(pendingAudioAgentHandshakes_, bus::textMember(message.payload, "id"), kMaxPendingHandshakes);
    } else if (channel == bus::toNumber(bus::Channel::Init) && type == "InitAck" &&
               message.header.sourceId == bus::kBrokerSourceId) {
        const auto found = std::find(pendingAudioAgentHandshakes_.begin(), pendingAudioAgentHandshakes_.end(),
                                     bus::textMember(message.payload, "id"));
        if (found != pendingAudioAgentHandshakes_.end()) {
            pendingAudioAgentHandshakes_.erase(found);
            const auto& object = message.payload.contains("object") ? message.payload.at("object") : nlohmann::json();
            if (object.is_object() && object.contains("sourceId") && object.at("sourceId").is_number_unsigned())
                pushBounded(joiningAudioAgents_, object.at("sourceId").get<std::uint32_t>(), kMaxPendingHandshakes);
        }
    }
    return std::nullopt;
}

}  // namespace kestrane

/*
 * Watches the bus messages for the last voice selection and the state of four audio switches, and
 * turns them into commands for an audio agent that has just joined. A join is followed in three
 * steps: the agent's InitComplete leaves its id, the broker's InitAck with that id gives the
 * assigned source id, and the first message from that source id triggers the replay. Every message
 * has to pass through observe in the order received, or a step is missed. The remembered state is
 * guarded by one mutex.
 */
#include "kestrane/services/kit/AudioAgentMemory.hpp"

#include "kestrane/bus/PayloadMembers.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace kestrane {

namespace bus = agents::bus;

namespace {

// The event that tells a switch's state, and the command that sets it.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kSwitches{{
    {"voiceChangerStateChanged", "enableVoiceChanger"},
    {"hearMyselfStateChanged", "setHearMyself"},
    {"backgroundSoundsStateChanged", "enableBackgroundSounds"},
    {"MuteMicStateChanged", "EnableMuteMic"},
}};

// Gives the command that restores the state an event tells, so "hearMyselfStateChanged" yields
// "setHearMyself". Any other text gives nullopt, which observe uses as its test for a switch
// event.
std::optional<std::string_view> commandSetting(std::string_view event) {
    for (const auto& [told, command] : kSwitches) {
        if (told == event)
            return command;
    }
    return std::nullopt;
}

// Appends a value and drops the oldest one when the queue is full. Comparing with == is enough
// because the queues grow by one value at a time and only through here. The limit must be above
// zero, since pop_front needs an element.
template <class Value>
void pushBounded(std::deque<Value>& values, Value value, std::size_t limit) {
    if (values.size() == limit)
        values.pop_front();
    values.push_back(std::move(value));
}

// Leaves the header's source id at 0 and sets no payload id: BusService::sendBusMessage fills in
// both when the command goes out.
bus::Message command(nlohmann::json payload) {
    return {{bus::toNumber(bus::Channel::Commands), 0, bus::kProtocolVersion}, std::move(payload), {}};
}

}  // namespace

// Returns nullopt for an ordinary message and a list when an audio agent has just joined. The list
// may be empty if nothing was remembered; the caller still tells that case from nullopt, as it
// announces the agent either way.
std::optional<std::vector<bus::Message>> AudioAgentMemory::observe(const bus::Message& message) {
    const auto channel = message.header.channel;
    const auto type = bus::textMember(message.payload, "type");
    std::lock_guard lock(mutex_);
    // The source id alone decides, whatever the channel or type of the message.
    if (const auto joined = std::find(joiningAudioAgents_.begin(), joiningAudioAgents_.end(), message.header.sourceId);
        joined != joiningAudioAgents_.end()) {
        // Forgetting the id here makes the replay happen once per join; later messages from the
        // same agent take the ordinary path below.
        joiningAudioAgents_.erase(joined);
        // The switches go first: they take effect at once, the voice only once it has loaded, so a muted
        // user is muted before the voice is heard again.
        std::vector<bus::Message> again;
        // A remembered mute, for instance, becomes {"type": "EnableMuteMic", "object": {"enabled":
        // true}}. Switches no event has told of yet are not in the map and are left as the agent
        // has them.
        for (const auto& [setting, enabled] : switchStates_)
            again.push_back(command({{"type", setting}, {"object", {{"enabled", enabled}}}}));
        if (lastSelection_) {
            // Works on a copy, so lastSelection_ stays as it was heard and can be replayed again
            // after another restart.
            again.push_back(*lastSelection_);
            // A new command: the remembered one's id was answered already.
            if (again.back().payload.is_object())
                again.back().payload.erase("id");
        }
        return again;
    }
    const auto setting = commandSetting(type);
    // The command itself is kept, whoever sent it and without waiting for its answer; a later
    // selection replaces it.
    if (channel == bus::toNumber(bus::Channel::Commands) && type == "selectVoice") {
        lastSelection_ = message;
    } else if (channel == bus::toNumber(bus::Channel::Events) && setting &&
               bus::textMember(message.payload, "sourceType") == "AudioAgent") {
        // The two branches yield a temporary, so this is a copy of the member, or null; binding it
        // to a const reference keeps it alive to the end of the block.
        const auto& object = message.payload.contains("object") ? message.payload.at("object") : nlohmann::json();
        // An event without a boolean "enabled" leaves the state remembered before.
        if (object.is_object() && object.contains("enabled") && object.at("enabled").is_boolean())
            switchStates_[std::string(*setting)] = object.at("enabled").get<bool>();
    } else if (channel == bus::toNumber(bus::Channel::Init) && type == "InitComplete" &&
               bus::textMember(message.payload, "sourceType") == "AudioAgent") {
        // Only the id is known at this point; the number the agent will send under comes with the
        // broker's answer.
        pushBounded(pendingAudioAgentHandshakes_, bus::textMember(message.payload, "id"), kMaxPendingHandshakes);
    } else if (channel == bus::toNumber(bus::Channel::Init) && type == "InitAck" &&
               message.header.sourceId == bus::kBrokerSourceId) {
        // The InitAck repeats the id of the InitComplete it answers. Acks for the desktop or other
        // agents find no match here and are passed over.
        const auto found = std::find(pendingAudioAgentHandshakes_.begin(), pendingAudioAgentHandshakes_.end(),
                                     bus::textMember(message.payload, "id"));
        if (found != pendingAudioAgentHandshakes_.end()) {
            pendingAudioAgentHandshakes_.erase(found);
            const auto& object = message.payload.contains("object") ? message.payload.at("object") : nlohmann::json();
            // The unsigned check comes before the conversion, so a negative number or a text is
            // never taken for a source id. The pending id is gone by then, even if no source id
            // could be read.
            if (object.is_object() && object.contains("sourceId") && object.at("sourceId").is_number_unsigned())
                pushBounded(joiningAudioAgents_, object.at("sourceId").get<std::uint32_t>(), kMaxPendingHandshakes);
        }
    }
    return std::nullopt;
}

}  // namespace kestrane

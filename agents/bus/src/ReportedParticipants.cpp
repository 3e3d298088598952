#include "kestrane/bus/ReportedParticipants.hpp"

#include "kestrane/bus/BusNames.hpp"
#include "kestrane/bus/PayloadMembers.hpp"
#include "kestrane/bus/SourceType.hpp"

namespace kestrane::agents::bus {

std::vector<MessageSource> reportedParticipants(const nlohmann::json& payload) {
    std::vector<MessageSource> reported;
    const auto object = payload.is_object() ? payload.find(names::kObject) : payload.end();
    if (object == payload.end() || !object->is_array())
        return reported;
    for (const nlohmann::json& group : *object) {
        const auto type = sourceTypeFromName(textMember(group, names::kSourceType));
        const auto sources = group.is_object() ? group.find(names::kSources) : group.end();
        if (!type || sources == group.end() || !sources->is_array())
            continue;
        for (const nlohmann::json& entry : *sources) {
            const auto id = entry.is_object() ? entry.find(names::kSourceId) : entry.end();
            const Uuid uuid = Uuid::fromText(textMember(entry, names::kSourceUuid));
            if (id == entry.end() || !id->is_number_unsigned() || id->get<std::uint64_t>() > UINT32_MAX ||
                uuid.isNil())
                continue;
            MessageSource participant;
            participant.sourceId = id->get<std::uint32_t>();
            participant.sourceUuid = uuid;
            participant.sourceType = *type;
            reported.push_back(participant);
        }
    }
    return reported;
}

}  // namespace kestrane::agents::bus

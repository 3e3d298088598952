#include "kestrane/cdsagent/domain/ContentJson.hpp"

#include <algorithm>
#include <stdexcept>

namespace kestrane::cdsa::domain {

nlohmann::json guidToJson(const Guid& id) { return id.toString(); }

std::string resourceTypeText(ResourceType type) { return std::string(enumName(type).value_or("")); }

nlohmann::json customVoiceParametersToJson(const std::vector<CustomVoiceParameter>& parameters) {
    auto list = nlohmann::json::array();
    for (const auto& parameter : parameters)
        list.push_back({{"name", parameter.name}, {"value", parameter.value}});
    return list;
}

std::string joinIds(std::span<const Guid> ids, std::string start) {
    for (const auto& id : ids) {
        if (!start.empty())
            start += ',';
        start += id.toString();
    }
    return start;
}

std::vector<std::vector<Guid>> splitIntoBatches(const std::vector<Guid>& ids, std::size_t batchSize) {
    if (batchSize == 0)
        throw std::invalid_argument("batch size must be at least 1");
    std::vector<std::vector<Guid>> batches;
    for (std::size_t first = 0; first < ids.size(); first += batchSize) {
        const auto last = std::min(ids.size(), first + batchSize);
        batches.emplace_back(ids.begin() + static_cast<std::ptrdiff_t>(first),
                             ids.begin() + static_cast<std::ptrdiff_t>(last));
    }
    return batches;
}

}  // namespace kestrane::cdsa::domain

#include "kestrane/cdsagent/handlers/RequestChecks.hpp"

#include "kestrane/cdsagent/domain/MessageHandlerException.hpp"

#include <filesystem>

namespace kestrane::cdsa::domain::messages::handlers {

Guid requireGuidText(const nlohmann::json& object, const std::string& key) {
    const auto id = Guid::fromText(object.at(key).get<std::string>());
    if (id.isNil())
        throw MessageHandlerException(kMalformedRequest, "Request must have a '" + key + "'");
    return id;
}

bool isPlainFileName(const std::string& name) {
    const std::filesystem::path path(std::u8string(name.begin(), name.end()));
    return !name.empty() && path.has_filename() && path == path.filename() && name != "." && name != "..";
}

}  // namespace kestrane::cdsa::domain::messages::handlers

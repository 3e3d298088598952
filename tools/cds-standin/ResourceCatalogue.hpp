#pragma once

#include "StandInContentService.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace kestrane::tools {

// Resource manifests kept as <content folder>/resources/<id>.json, answered the way the content service
// answers its resource queries: the list ("resources" for given ids, with the others under "missing",
// or every resource of the "types"), and one resource of a type by id. Nothing for any other path.
std::optional<ScriptedResponse> answerResourceQuery(const std::filesystem::path& contentFolder, const std::string& path,
                                                    const std::multimap<std::string, std::string>& query);

}  // namespace kestrane::tools

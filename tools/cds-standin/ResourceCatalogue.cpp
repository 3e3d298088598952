#include "ResourceCatalogue.hpp"

#include "kestrane/json/Json.hpp"

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace kestrane::tools {

namespace {

using nlohmann::json;

constexpr std::uintmax_t kMaxManifestSize = 1U << 20;

std::vector<std::string> orderedList(const std::string& text) {
    std::vector<std::string> items;
    std::stringstream stream(text);
    for (std::string item; std::getline(stream, item, ',');) {
        if (!item.empty())
            items.push_back(item);
    }
    return items;
}

bool isResourceId(const std::string& text) {
    static const std::regex pattern("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
    return std::regex_match(text, pattern);
}

// The manifest of a well-formed id whose file is a regular file of bounded size; nothing otherwise.
std::optional<json> manifestOf(const std::filesystem::path& folder, const std::string& id) {
    if (!isResourceId(id))
        return std::nullopt;
    const auto file = folder / (id + ".json");
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error) || std::filesystem::file_size(file, error) > kMaxManifestSize)
        return std::nullopt;
    std::ifstream stream(file, std::ios::binary);
    auto manifest = json::parse(stream, nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object())
        return std::nullopt;
    return manifest;
}

std::string queryValue(const std::multimap<std::string, std::string>& query, const std::string& key) {
    const auto found = query.find(key);
    return found == query.end() ? std::string() : found->second;
}

ScriptedResponse answerList(const std::filesystem::path& folder, const std::multimap<std::string, std::string>& query) {
    json answer{{"resources", json::array()}};
    if (query.contains("resources")) {
        answer["missing"] = json::array();
        for (const auto& id : orderedList(queryValue(query, "resources"))) {
            if (auto manifest = manifestOf(folder, id)) {
                answer["resources"].push_back(std::move(*manifest));
            } else {
                answer["missing"].push_back({{"resourceId", id}, {"reason", "not found"}});
            }
        }
        return {200, answer.dump(), "application/json", {}};
    }
    const auto typeList = orderedList(queryValue(query, "types"));
    const std::set<std::string> types(typeList.begin(), typeList.end());
    std::vector<std::string> ids;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().extension() == ".json")
            ids.push_back(entry.path().stem().string());
    }
    std::sort(ids.begin(), ids.end());
    for (const auto& id : ids) {
        auto manifest = manifestOf(folder, id);
        if (manifest && (types.empty() || types.contains(manifest->value("type", ""))))
            answer["resources"].push_back(std::move(*manifest));
    }
    return {200, answer.dump(), "application/json", {}};
}

}  // namespace

std::optional<ScriptedResponse> answerResourceQuery(const std::filesystem::path& contentFolder,
                                                    const std::string& asked,
                                                    const std::multimap<std::string, std::string>& query) {
    const auto folder = contentFolder / "resources";
    // The agent puts its query after "/?", so the path it asks for ends in a slash.
    const std::string path = asked.size() > 1 && asked.back() == '/' ? asked.substr(0, asked.size() - 1) : asked;
    if (path == "/v2/solvane/content/resources")
        return answerList(folder, query);
    static const std::regex single("^/v1/content/(voice|sound|collection)s/([^/]+)$");
    std::smatch parts;
    if (!std::regex_match(path, parts, single))
        return std::nullopt;
    const auto manifest = manifestOf(folder, parts[2].str());
    if (!manifest || manifest->value("type", "") != parts[1].str()) {
        return ScriptedResponse{404, R"({"description":"Resource not found"})", "application/json", {}};
    }
    return ScriptedResponse{200, manifest->dump(), "application/json", {}};
}

}  // namespace kestrane::tools

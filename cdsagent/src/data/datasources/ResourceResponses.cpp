// The bodies of the content service's successful resource answers: resource lists, one resource, and
// the id of a resource the service created.
#include "kestrane/cdsagent/data/datasources/RESTResourceDatasource.hpp"

#include "kestrane/cdsagent/common/CrashReports.hpp"
#include "kestrane/cdsagent/common/JsonExceptions.hpp"
#include "kestrane/cdsagent/domain/DatasourceExceptions.hpp"
#include "kestrane/cdsagent/domain/ResourceJsonAdapter.hpp"
#include "kestrane/json/BoundedJson.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <stdexcept>

namespace kestrane::cdsa::data::datasources {

namespace {

namespace resources = domain::datasources::resources;
using common::InvalidFormatException;
using nlohmann::json;

constexpr std::string_view kListOrigin = "RESTResourceDatasource parseGetResourcesResponse()";

// A body nested beyond the bound is a malformed body like any other to the callers.
json parseStrictly(const std::string& body) {
    try {
        return kestrane::json::parseBounded(body);
    } catch (const kestrane::json::NestingTooDeep& error) {
        throw json::parse_error::create(101, 0, error.what(), nullptr);
    }
}

// A text as it is; any other value in its JSON form.
std::string textOf(const json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

void logMissing(const json& root) {
    if (!root.contains("missing"))
        return;
    const json& missing = root["missing"];
    if (!missing.is_array()) {
        spdlog::error("field '{}' is not an array", "missing");
        return;
    }
    for (const json& entry : missing) {
        // An entry that is no object fails here with the JSON library's type error; an absent member reads as null.
        const auto member = [&entry](const char* key) {
            return entry.is_object() && !entry.contains(key) ? json() : entry[key];
        };
        spdlog::error("Resource '{}' is missing -> reason: {}", textOf(member("resourceId")), textOf(member("reason")));
    }
}

}  // namespace

std::vector<domain::ResourceManifest> RESTResourceDatasource::parseGetResourcesResponse(const std::string& body,
                                                                                        std::string_view tag) {
    try {
        const json root = parseStrictly(body);
        if (!root.is_object() || !root.contains("resources"))
            throw InvalidFormatException("cannot find field 'resources'");
        const json& list = root["resources"];
        if (!list.is_array())
            throw InvalidFormatException("field 'resources' is not an array");
        std::vector<domain::ResourceManifest> resources;
        for (const json& element : list) {
            try {
                resources.push_back(domain::ResourceJsonAdapter::resourceManifestFromJson(element));
            } catch (const std::logic_error& error) {
                const auto message = fmt::format("{} parse response error [{}]", tag, error.what());
                spdlog::error("{}", message);
                sendExceptionReport(kListOrigin, message);
                throw InvalidFormatException(message);
            }
        }
        logMissing(root);
        return resources;
    } catch (const json::parse_error& error) {
        sendExceptionReport(kListOrigin, "parse error: {}", error.what());
        throw resources::JsonIncorrectFormat(error.what());
    }
}

domain::ResourceManifest RESTResourceDatasource::parseGetResourceResponse(const std::string& body,
                                                                          std::string_view tag) {
    try {
        return domain::ResourceJsonAdapter::resourceManifestFromJson(parseStrictly(body));
    } catch (const json::parse_error& error) {
        const auto message = fmt::format("parse response error [{}]", error.what());
        spdlog::error("{} {}", tag, message);
        sendExceptionReport(tag, message);
        throw resources::JsonIncorrectFormat(error.what());
    }
}

domain::Guid RESTResourceDatasource::parseIdResponse(const std::string& body, std::string_view tag) {
    json root;
    try {
        root = parseStrictly(body);
    } catch (const json::parse_error& error) {
        spdlog::error("{} parse response error [{}]", tag, error.what());
        sendExceptionReport(tag, "parse error: {}", error.what());
        throw resources::JsonIncorrectFormat(error.what());
    }
    if (!root.is_object() || !root.contains("id"))
        throw InvalidFormatException("cannot find field 'id'");
    return domain::Guid::fromText(root["id"].get<std::string>());
}

}  // namespace kestrane::cdsa::data::datasources

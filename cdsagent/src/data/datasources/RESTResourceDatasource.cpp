#include "kestrane/cdsagent/data/datasources/RESTResourceDatasource.hpp"

#include "kestrane/cdsagent/bus/CurrentSdkVersion.hpp"
#include "kestrane/cdsagent/common/CrashReports.hpp"
#include "kestrane/cdsagent/data/connection/CDSRestInCurlConnection.hpp"
#include "kestrane/cdsagent/data/datasources/RESTCommonDatasource.hpp"
#include "kestrane/cdsagent/domain/ContentJson.hpp"
#include "kestrane/cdsagent/domain/DatasourceExceptions.hpp"
#include "kestrane/cdsagent/domain/TaskLog.hpp"
#include "kestrane/json/BoundedJson.hpp"
#include "kestrane/json/LogExcerpt.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <exception>
#include <set>

namespace kestrane::cdsa::data::datasources {

namespace {

namespace resources = domain::datasources::resources;
using domain::Guid;
using domain::ResourceManifest;
using domain::connection::CDSResponse;
using domain::connection::Headers;
using domain::connection::Parameters;

constexpr std::string_view kAllResourcesTag = "RESTResourceDatasource [getAllResources]";
constexpr std::string_view kResourcesTag = "RESTResourceDatasource [getResources]";
constexpr std::string_view kResourceTag = "RESTResourceDatasource [getResource]";
constexpr std::string_view kResourcesPath = "/v2/solvane/content/resources";
constexpr std::string_view kTokenRefused = "The content service refused the access token";
constexpr std::size_t kIdsPerRequest = 10;

Parameters sdkVersionQuery() { return {{"sdkVersion", getCurrentSdkVersion().toString()}}; }

struct ErrorDetail {
    std::string text;
    bool isDescription = false;
};

// The service's own "description" when it gives one; the body when that is no JSON. Either is cut to an
// excerpt: it goes to the log and to a crash report.
ErrorDetail errorDetail(const std::string& body) {
    using kestrane::json::logExcerpt;
    nlohmann::json parsed;
    try {
        parsed = kestrane::json::parseBounded(body, {.allowExceptions = false});
    } catch (const kestrane::json::NestingTooDeep&) {
        return {logExcerpt(body), false};
    }
    if (parsed.is_discarded())
        return {logExcerpt(body), false};
    if (!parsed.is_object() || !parsed.contains("description"))
        return {};
    const auto& description = parsed["description"];
    if (!description.is_string())
        return {logExcerpt(body), false};
    const auto& text = description.get_ref<const std::string&>();
    if (text.empty())
        return {};
    return {logExcerpt(text), true};
}

}  // namespace

RESTResourceDatasource::RESTResourceDatasource(AgentConfig config, domain::connection::CDSConnection* connection,
                                               const domain::auth::ITokenAuthorizer* authorizer, TaskExecutor* executor,
                                               LocalFileFolders localFiles)
    : config_(std::move(config)),
      connection_(connection),
      authorizer_(authorizer),
      executor_(executor),
      localFiles_(std::move(localFiles)) {
    if (connection_ == nullptr)
        throw std::runtime_error("RESTResourceDatasource::RESTResourceDatasource() - CDSConnection is not set");
    if (executor_ == nullptr)
        throw std::runtime_error("RESTResourceDatasource::RESTResourceDatasource() - the task executor is not set");
}

Headers RESTResourceDatasource::buildHeaders(std::string_view tag) const {
    auto headers = RESTCommonDatasource::getCommonHeaders(authorizer_, true);
    for (const auto& [name, value] : headers) {
        spdlog::debug("{} header: name[{}] value[{}]", tag, name,
                      name == "authorization" ? connection::kMaskedSecret : value);
    }
    return headers;
}

void RESTResourceDatasource::handleErrorResponse(std::string_view tag, std::string_view path,
                                                 const CDSResponse& response) {
    if (!response.isTransportOk()) {
        const auto message = fmt::format("http client error {}: {}", response.curlCode, response.message);
        sendExceptionReport(tag, message);
        throw resources::CannotQueryAPIException(fmt::format("{} -> {}", tag, message));
    }
    if (response.isSuccessStatus())
        return;

    const auto detail = errorDetail(response.body);
    const auto message = fmt::format("Server side error {}: get path: [{}], response body: [{}]", response.statusCode,
                                     path, detail.text);
    spdlog::error("{} -> {}", tag, message);
    sendExceptionReport(tag, message);
    switch (response.statusCode) {
        case 400: throw resources::BadRequestException("Incorrect request");
        // Every resource request carries the user's token, so a 401 is a refusal of that token.
        case 401: throw domain::datasources::CredentialsUnauthorizedException(kTokenRefused);
        case 403: throw resources::ForbiddenException("The given resource does not belong to given user");
        case 404: throw resources::CannotFindResourceException("Requested resource not found");
        case 422:
            throw resources::UnprocessableEntityException(
                detail.isDescription
                    ? detail.text
                    : "The given parent resource does not exist or type is not compatible with requested operation");
        case 500: throw resources::InternalServerErrorException("Unexpected error occurs on server side");
        default: throw resources::UnknownException(fmt::format("Unexpected server return: {}", response.statusCode));
    }
}

std::vector<ResourceManifest> RESTResourceDatasource::queryResources(std::string_view tag, const Parameters& query,
                                                                     const Headers& headers) const {
    spdlog::debug("{} path: [{}]", tag, kResourcesPath);
    const auto response = connection_->Get(kResourcesPath, query, headers);
    spdlog::debug("{} response body [{}]", tag, kestrane::json::logExcerpt(response.body));
    handleErrorResponse(tag, kResourcesPath, response);
    return parseGetResourcesResponse(response.body, tag);
}

std::vector<ResourceManifest> RESTResourceDatasource::listResources(Parameters query) {
    const auto taskId = Guid::generate();
    const auto start = domain::logTaskStart(kAllResourcesTag, taskId, config_.cdsHost());
    Headers headers;
    try {
        headers = buildHeaders(kAllResourcesTag);
    } catch (const domain::datasources::CredentialsAreMissingException& missing) {
        spdlog::error("{} Credentials are missing: [{}]", kAllResourcesTag, missing.what());
        sendExceptionReport(kAllResourcesTag, missing.what());
        throw resources::CannotGetResourceException(fmt::format("{} error: {}", kAllResourcesTag, missing.what()));
    }
    auto resources = queryResources(kAllResourcesTag, query, headers);
    domain::logTaskStop(kAllResourcesTag, taskId, start);
    return resources;
}

std::vector<ResourceManifest> RESTResourceDatasource::getAllResources(domain::ResourceType type) {
    const auto typeName = domain::resourceTypeText(type);
    spdlog::debug("RESTResourceDatasource: Getting resources of type [{}]", typeName);
    auto query = sdkVersionQuery();
    query.emplace("types", typeName);
    return listResources(std::move(query));
}

std::vector<ResourceManifest> RESTResourceDatasource::getAllResources() {
    spdlog::debug("RESTResourceDatasource: Getting all resources ...");
    return listResources(sdkVersionQuery());
}

ResourceManifest RESTResourceDatasource::getResource(const Guid& id, domain::ResourceType type) {
    const auto taskId = Guid::generate();
    const auto start = domain::logTaskStart(kResourceTag, taskId, "");
    const auto headers = buildHeaders(kResourceTag);
    std::string_view pathTemplate;
    switch (type) {
        case domain::ResourceType::voice: pathTemplate = "/v1/content/voices/{}"; break;
        case domain::ResourceType::sound: pathTemplate = "/v1/content/sounds/{}"; break;
        case domain::ResourceType::collection: pathTemplate = "/v1/content/collections/{}"; break;
        default:
            throw resources::FormatException(fmt::format("Unhandled resource type {}", domain::resourceTypeText(type)));
    }
    const auto path = fmt::format(fmt::runtime(pathTemplate), id.toString());
    spdlog::debug("{} path: [{}]", kResourceTag, path);
    const auto response = connection_->Get(path, sdkVersionQuery(), headers);
    spdlog::debug("{} response body [{}]", kResourceTag, kestrane::json::logExcerpt(response.body));
    handleErrorResponse(kResourceTag, path, response);
    auto resource = parseGetResourceResponse(response.body, kResourceTag);
    domain::logTaskStop(kResourceTag, taskId, start);
    return resource;
}

std::vector<ResourceManifest> RESTResourceDatasource::getResources(const std::vector<Guid>& ids) {
    const auto taskId = Guid::generate();
    const auto start = domain::logTaskStart(kResourcesTag, taskId, "");
    const auto headers = buildHeaders(kResourcesTag);
    const auto batches = domain::splitIntoBatches(ids, kIdsPerRequest);
    std::vector<std::vector<ResourceManifest>> results(batches.size());
    std::vector<std::exception_ptr> failures(batches.size());
    // The caller helps run the batches, so a call from one of the executor's own tasks cannot starve it.
    executor_->run([&](Subflow& batchTasks) {
        for (std::size_t index = 0; index < batches.size(); ++index) {
            batchTasks.spawn([&, index] {
                try {
                    spdlog::debug("{} async getting resource thread_id: {} parent_task_id: {} task_id: {}",
                                  kResourcesTag, domain::currentThreadNumber(), taskId.toString(),
                                  Guid::generate().toString());
                    auto query = sdkVersionQuery();
                    query.emplace("resources", domain::joinIds(batches[index], ""));
                    results[index] = queryResources(kResourcesTag, query, headers);
                } catch (...) {
                    failures[index] = std::current_exception();
                }
            });
        }
    });
    const std::set<Guid> requested(ids.begin(), ids.end());
    std::vector<ResourceManifest> merged;
    for (std::size_t index = 0; index < batches.size(); ++index) {
        if (failures[index])
            std::rethrow_exception(failures[index]);
        for (auto& resource : results[index]) {
            if (requested.contains(resource.id))
                merged.push_back(std::move(resource));
        }
    }
    domain::logTaskStop(kResourcesTag, taskId, start);
    return merged;
}

std::filesystem::path RESTResourceDatasource::downloadFilePath(const std::string& fileName) const {
    return config_.downloadPath() / std::filesystem::path(std::u8string_view(
                                        reinterpret_cast<const char8_t*>(fileName.data()), fileName.size()));
}

}  // namespace kestrane::cdsa::data::datasources

/*
 * Turns collection messages from the front end into single REST requests and the answers back into
 * bus messages. processMessage passes a message through the handler table to its method, which
 * reads the fields, builds the address with endpointUrl and hands two callbacks to send; a bad
 * field throws before send starts, so nothing goes out. Successes pass through sendReply, failures
 * through an error method that first lets handleUnauthorized claim a 401. Cover images take a
 * separate path: pick, convert, hand to the content agent, with failures and cancellation told
 * over the bus service.
 */
#include "kestrane/services/collections/ContentService.hpp"

#include "kestrane/bus/CrashReporter.hpp"
#include "kestrane/services/busclient/PayloadFields.hpp"
#include "kestrane/services/custom/PlainName.hpp"
#include "kestrane/services/custom/ServiceMessages.hpp"
#include "kestrane/services/dialogs/IFileDialogService.hpp"
#include "kestrane/services/errors/ErrorCode.hpp"
#include "kestrane/services/media/IImageFileConverter.hpp"
#include "kestrane/services/rest/PathSegment.hpp"
#include "kestrane/services/rest/RestResponseBuilder.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <map>
#include <stdexcept>
#include <system_error>

namespace kestrane {

namespace {

using nlohmann::json;

// Both sides are fixed whatever the source's proportions: the test expects a 600 x 200 and a 100 x
// 400 picture alike to come out at this size.
constexpr QSize kCoverSize{244, 153};

// Each ":{}" takes one path value in order.
const std::map<std::string, std::string, std::less<>>& endpoints() {
    // std::less<> allows a lookup by string_view without building a std::string. The keys must
    // match the operation names the methods pass to endpointUrl.
    static const std::map<std::string, std::string, std::less<>> table{
        {"createCustomCollection", "content/collections/custom/"},
        {"removeCustomCollection", "content/collections/custom/:{}/"},
        {"UpdateCustomCollection", "content/collections/custom/:{}/"},
        {"addResourceToCollection", "content/collections/custom/:{}/resources/:{}/"},
    };
    return table;
}

std::string_view coverStatusName(int status) {
    // Indexed by the value of CoverStatus, so the order must follow Canceled = 0, Success = 1,
    // Fail = 2. The index is not checked, so a new status needs its name added here.
    static constexpr std::string_view kNames[] = {"canceled", "success", "fail"};
    return kNames[status];
}

}  // namespace

// The pointers are stored raw and not deleted by this class, so what they point to must outlive
// it. baseUrl must come without a trailing slash because endpointUrl adds "/v1/" itself. The
// handler table lists the message types that reach a method through processMessage; cover requests
// are not among them and call addCustomCollectionImage directly or by a signal.
ContentService::ContentService(agents::auth::IAuthTokenProvider* authTokenProvider, IRestClient* restClient,
                               IBusService* busService, IFileDialogService* fileDialogService,
                               IImageFileConverter* imageFileConverter, std::string baseUrl,
                               std::filesystem::path userCacheFolder, QObject* parent)
    : IBusClient(parent),
      authTokenProvider_(authTokenProvider),
      restClient_(restClient),
      busService_(busService),
      fileDialogService_(fileDialogService),
      imageFileConverter_(imageFileConverter),
      baseUrl_(std::move(baseUrl)),
      userCacheFolder_(std::move(userCacheFolder)),
      handlers_("ContentService",
                {{"createCustomCollection", [this](const json& message) { createCustomCollection(message); }},
                 {"removeCustomCollection", [this](const json& message) { removeCustomCollection(message); }},
                 {"UpdateCustomCollection", [this](const json& message) { UpdateCustomCollection(message); }},
                 {"addResourceToCollection", [this](const json& message) { addResourceToCollection(message); }}}),
      gate_(this, "ContentService::onResponse") {}

// The callbacks given to send capture this and are wrapped by the gate. The destructor body runs
// before any member is destroyed, so the gate is closed while they are all still there.
ContentService::~ContentService() { gate_.close(); }

void ContentService::processMessage(const std::string& messageType, const json& payload) {
    handlers_.dispatch(messageType, payload);
}

void ContentService::createCustomCollection(const json& message) {
    spdlog::debug("executeCreateCustomCollectionHandler");
    const json& object = payload::member(message, "object");
    // Any JSON value could be dumped as a request body, so anything but an object is stopped
    // before a request is built. The fields inside it are passed on unchecked.
    if (!object.is_object())
        throw std::invalid_argument("createCustomCollection needs the collection as its \"object\"");
    // The error callback copies the whole message because the answer may come after this call has
    // returned, when the caller's reference may be gone. onError later reads the type from that
    // copy.
    send(&IRestClient::post, endpointUrl("createCustomCollection", {}), object.dump(),
         [this](const RestResponse& response) { sendReply("createCustomCollection", response.body); },
         [this, message](const RestResponse& response) {
             onError(response, message, "executeCreateCustomCollectionHandler");
         });
}

void ContentService::removeCustomCollection(const json& message) {
    spdlog::debug("executeRemoveCustomCollectionHandler");
    // text accepts nothing but a string, so an id such as the number 7 throws here and no request
    // is sent.
    const auto collectionId = payload::text(payload::member(message, "object"), "collectionId");
    send(&IRestClient::remove, endpointUrl("removeCustomCollection", {collectionId}), "",
         [this, collectionId](const RestResponse& response) {
             // The id is added to the service's own answer, so {"left":3} for c7 becomes
             // {"left":3,"collectionId":"c7"}. An empty object gains the id too, so sendReply does
             // not leave it out.
             json reply = response.body;
             reply["collectionId"] = collectionId;
             sendReply("removeCustomCollection", reply);
         },
         [this](const RestResponse& response) { onRemoveCustomCollectionError(response); });
}

void ContentService::UpdateCustomCollection(const json& message) {
    spdlog::debug("executeUpdateCustomCollectionHandler");
    const json& object = payload::member(message, "object");
    const auto collectionId = payload::text(object, "collectionId");
    // Only these two fields are sent on; others in the object, such as a resourceId, stay out of
    // the body. A null description goes out as null.
    const json body{{"name", payload::member(object, "name")}, {"description", payload::member(object, "description")}};
    send(&IRestClient::patch, endpointUrl("UpdateCustomCollection", {collectionId}), body.dump(),
         [this](const RestResponse& response) { sendReply("UpdateCustomCollection", response.body); },
         [this, message](const RestResponse& response) {
             onError(response, message, "executeUpdateCustomCollectionHandler");
         });
}

void ContentService::addResourceToCollection(const json& message) {
    spdlog::debug("executeAddResourceToCollectionHandler");
    const json& object = payload::member(message, "object");
    const auto collectionId = payload::text(object, "collectionId");
    const auto resourceId = payload::text(object, "resourceId");
    // Both ids travel in the address, the collection first to match the order of the placeholders,
    // and the body stays empty.
    send(&IRestClient::put, endpointUrl("addResourceToCollection", {collectionId, resourceId}), "",
         [this](const RestResponse& response) { sendReply("addResourceToCollection", response.body); },
         [this, message](const RestResponse& response) {
             onError(response, message, "executeAddResourceToCollectionHandler");
         });
}

std::string ContentService::endpointUrl(std::string_view operation, const std::vector<std::string>& pathValues) const {
    const auto entry = endpoints().find(operation);
    std::string url = fmt::format("{}/v1/", baseUrl_) + (entry == endpoints().end() ? "" : entry->second);
    // Each value is one encoded segment: an id cannot reach another resource of the service.
    std::size_t from = 0;
    for (const auto& value : pathValues) {
        // The search resumes after the last inserted segment, so it does not look inside a value
        // already placed. With "c 7" and "r+1", the first ":{}" becomes "c%207", from ends up just
        // behind those five characters, and the next ":{}" found is the resource's, which becomes
        // "r%2b1". The colon belongs to the placeholder and goes with it.
        from = url.find(":{}", from);
        const auto segment = rest::pathSegment(value);
        url.replace(from, 3, segment);
        from += segment.size();
    }
    return url;
}

void ContentService::send(Verb verb, std::string url, std::string body, RestCallback onSuccess,
                          RestCallback onError) {
    // Asked for anew at each request, not kept, so a changed token is used from the next request
    // on. The header and the request's own field get the same value.
    const auto authorization = authTokenProvider_->authorization();
    RestRequest request(std::move(url));
    request.headers = {{"Content-Type", "application/json; charset=utf-8"}, {"Authorization", authorization}};
    request.body = std::move(body);
    request.authorization = authorization;
    (restClient_->*verb)(request, gate_.wrap(std::move(onSuccess)), gate_.wrap(std::move(onError)), true);
}

// True means the answer has been dealt with and the caller must send no reply. That holds for a
// 401 with or without a signed-in user; other statuses are left to the caller.
bool ContentService::handleUnauthorized(const RestResponse& response, std::string_view handlerName) const {
    if (response.statusCode != 401)
        return false;
    spdlog::debug("[ContentService::{}]: 401 error", handlerName);
    if (!authTokenProvider_->userId().empty()) {
        authTokenProvider_->onUnauthorized();
    } else {
        spdlog::error("[ContentService::{}]: Unauthorized error before actual authorization", handlerName);
    }
    return true;
}

void ContentService::onError(const RestResponse& response, const json& message, std::string_view handlerName) {
    if (handleUnauthorized(response, handlerName))
        return;
    spdlog::debug("[onError {}]: {}", handlerName, rest::restResponseToJson(response, 4));
    // An error body that is an object becomes the base of the reply, so its fields survive beside
    // the two written next, which replace any "type" or "object" it held. Another kind of body
    // gives way to an empty object.
    json reply = response.body.is_object() ? response.body : json::object();
    // at throws on a missing key, so the message must carry its own type even though
    // processMessage also gets the type separately.
    reply["type"] = message.at("type");
    reply["object"] = rest::restResponseStatusToJson(response);
    emit notifyFrontEnd(rendeval::Message(rendeval::MessageKind::BusMessage, std::move(reply)));
}

void ContentService::onRemoveCustomCollectionError(const RestResponse& response) {
    if (handleUnauthorized(response, "executeRemoveCustomCollectionHandler"))
        return;
    // Unlike onError, this gives the same answer for every failure but a 401, with no status,
    // service text or collection id in it.
    emit notifyFrontEnd(rendeval::Message(
        rendeval::MessageKind::BusMessage,
        json{{"type", "removeCustomCollection"},
             {"error", {{"code", 47}, {"description", "Unable to remove Custom Collection"}}}}));
}

void ContentService::sendReply(std::string_view type, const json& body) {
    json reply{{"type", type}};
    // A body of {} leaves a reply with the type alone, and so does an array, a text or null.
    if (body.is_object() && !body.empty())
        reply["object"] = body;
    emit notifyFrontEnd(rendeval::Message(rendeval::MessageKind::BusMessage, std::move(reply)));
}

void ContentService::addCustomCollectionImage(const json& payload) {
    // The id checks all come before the dialog, so a refused request does not make the user pick a
    // file first. Their notices carry an empty id.
    if (!payload.is_object() || !payload.contains("collectionId")) {
        notifyCollectionImageStatus(CoverStatus::Fail, "", "Missing JSON key: 'collectionId'");
        return;
    }
    const auto collectionId = payload::text(payload, "collectionId");
    if (collectionId.empty()) {
        notifyCollectionImageStatus(CoverStatus::Fail, "", "'collectionId' cannot be empty");
        return;
    }
    // The id names the cover file: it must stay one file inside the user cache folder.
    if (!isPlainName(collectionId)) {
        notifyCollectionImageStatus(CoverStatus::Fail, "", "'collectionId' cannot hold '/', '\\' or '..'");
        return;
    }
    const auto chosen =
        fileDialogService_->selectFile("Select an image file", "Supported image files (*.jpg *.png *.webp *.gif)");
    // No choice is not an error: the notice says canceled, names the collection and has no error
    // block.
    if (chosen.empty()) {
        notifyCollectionImageStatus(CoverStatus::Canceled, collectionId, "");
        return;
    }
    // One id gives one name, c7 giving tmp_c7.webp, so a later cover for the same collection takes
    // the earlier file's place.
    const auto cover = userCacheFolder_ / fmt::format("tmp_{}{}", collectionId, ".webp");
    // Folder creation, conversion and hand-over share one try, so a throw from any of them leads
    // to a fail notice and the removal of the cover.
    try {
        std::filesystem::create_directories(userCacheFolder_);
        logImageConversion(chosen, cover);
        imageFileConverter_->convert(chosen, cover, kCoverSize);
        sendCollectionImage(collectionId, cover);
    } catch (const std::exception& error) {
        const auto text = fmt::format("Cannot convert image file [{}]: {}", chosen.generic_string(), error.what());
        spdlog::error("{}", text);
        notifyCollectionImageStatus(CoverStatus::Fail, collectionId, text);
        std::error_code removal;
        // The error_code form does not throw. A cover that was never written is not an error for
        // it, so the report below is made only when the removal itself failed.
        std::filesystem::remove(cover, removal);
        if (removal) {
            agents::bus::CrashReporter::captureException(
                "ContentService", fmt::format("Unable to delete image file after conversion failure [{}]: {}",
                                              cover.generic_string(), removal.message()));
        }
    }
}

void ContentService::notifyCollectionImageStatus(CoverStatus status, const std::string& collectionId,
                                                 const std::string& errorText) {
    json notice{{"type", "AddCustomCollectionImage"},
                {"object", {{"status", coverStatusName(static_cast<int>(status))}, {"collectionId", collectionId}}}};
    // errorText is used for Fail alone; the other statuses ignore it.
    if (status == CoverStatus::Fail) {
        notice["error"] = {{"code", static_cast<int>(except::ErrorCode::CustomCollectionImage)},
                           {"description", errorText}};
    }
    // Goes over the bus service, not through the notifyFrontEnd signal that carries the collection
    // replies.
    sendToFrontEnd(*busService_, std::move(notice));
}

void ContentService::sendCollectionImage(const std::string& collectionId, const std::filesystem::path& cover) {
    // JSON text is UTF-8, but a path's plain string form may use another encoding on Windows. The
    // UTF-8 form is taken and its bytes are copied into the std::string that json stores.
    const std::u8string path = cover.generic_u8string();
    sendToContentAgent(*busService_, {{"type", "AddCustomCollectionImage"},
                                      {"object", {{"collectionId", collectionId},
                                                  {"cover", std::string(path.begin(), path.end())}}}});
}

}  // namespace kestrane

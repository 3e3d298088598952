/*
 * Answers three bus queries about resources: the full listing, the collections, and the contents
 * of one collection. Each handler reads its options from the request's JSON, lists manifests
 * through the resource repository, writes a JSON object into a reply and sends that reply itself
 * with sendToBus. The collections and single-collection handlers share ReplyPictures, which starts
 * and joins the picture fetches in its constructor and then hands out one entry per index. The
 * full listing attaches no pictures; it sends its reply first and starts the icon fetch
 * afterwards.
 */
#include "kestrane/cdsagent/handlers/ResourceQueryMessageHandlers.hpp"

#include "kestrane/cdsagent/bus/CurrentSdkVersion.hpp"
#include "kestrane/cdsagent/common/CrashReports.hpp"
#include "kestrane/cdsagent/common/JsonUtils.hpp"
#include "kestrane/cdsagent/domain/RequestReaders.hpp"
#include "kestrane/cdsagent/handlers/HandlerFrame.hpp"
#include "kestrane/cdsagent/handlers/HandlerServices.hpp"
#include "kestrane/cdsagent/handlers/ReplyEntries.hpp"
#include "kestrane/cdsagent/handlers/ResourceFetching.hpp"

#include <spdlog/spdlog.h>

#include <functional>

namespace kestrane::cdsa::domain::messages::handlers {

namespace bus = agents::bus;
namespace JsonUtils = common::JsonUtils;

namespace {

std::string sdkVersionText() { return getCurrentSdkVersion().toString(); }

// The members of a JSON object request; an absent object or one of another kind has none.
const nlohmann::json& requestMembers(const CDSAMessage& request) {
    static const nlohmann::json kNone = nlohmann::json::object();
    // Both branches are existing objects, so the returned reference points into the request or at
    // the static and never at a temporary. The request must outlive it.
    return request.envelope.object && request.envelope.object->is_object() ? *request.envelope.object : kNone;
}

bool readFlag(const nlohmann::json& members, const std::string& key) {
    // The key is looked up first, so an absent flag reads as false without reaching the parser.
    return members.contains(key) && JsonUtils::parseBool(members, key);
}

// Compares the text with the enum's own names. A text that matches none of the three gives nullopt
// just as a missing member does, so the caller then lists every type instead of rejecting the
// request.
std::optional<ResourceType> readRequestedType(const nlohmann::json& members) {
    if (!members.contains("type"))
        return std::nullopt;
    const auto text = JsonUtils::parseString(members, "type");
    for (const auto type : {ResourceType::voice, ResourceType::sound, ResourceType::collection}) {
        if (enumName(type) == text)
            return type;
    }
    return std::nullopt;
}

// The pictures of the listed resources a reply attaches: fetched in parallel (with download) for the
// resources the filter wants, and joined before any entry is written.
class ReplyPictures {
public:
    // One data slot and one failure slot set is made per resource before the first fetch starts.
    // The vectors are not resized later, so the references handed to parallel tasks stay valid.
    ReplyPictures(std::vector<ResourceManifest>& resources, TaskContext& context, bool download, std::string_view tag,
                  const std::function<bool(const ResourceManifest&)>& wanted)
        : resources_(resources),
          data_(resources.size()),
          failures_(resources.size()),
          download_(download),
          taskId_(context.taskId) {
        for (std::size_t index = 0; index < resources.size(); ++index) {
            // An unwanted resource keeps its slots as constructed. If it has assets, entry() must
            // not be called for its index, so callers skip the same resources here and when they
            // write the reply.
            if (wanted(resources[index]))
                fetchUiAssetsForReply(resources[index], data_[index], failures_[index], context, download, tag);
        }
        // Waits for the fetches before the constructor returns, because entry() reads the slots
        // without a lock.
        context.subflow.join();
    }

    // The entry with its asset entries (the fetched pictures attached to the reply, or every asset
    // without download); the resource counts as presentable afterwards.
    nlohmann::json entry(std::size_t index, nlohmann::json entry, CDSAMessage& reply, std::string_view tag) {
        auto& resource = resources_[index];
        if (!resource.assets.empty()) {
            // A failed picture throws out of entry() before the callers reach sendToBus, so no
            // reply with only part of its entries goes out.
            rethrowFirstFailure(failures_[index]);
            for (std::size_t asset = 0; asset < resource.assets.size(); ++asset) {
                // Asset and slot share one position: data_[index][asset] belongs to
                // resource.assets[asset], so the asset list must not be reordered between the
                // fetch and this loop.
                appendAssetEntry(resource.assets[asset], entry, data_[index][asset], reply, taskId_, download_, tag);
            }
        }
        // Changes the caller's own list, since resources_ is a reference. The JSON entry was built
        // before this call and is not affected by it.
        markUiAvailable(resource);
        return entry;
    }

private:
    std::vector<ResourceManifest>& resources_;
    std::vector<DataSlots> data_;
    std::vector<FailureSlots> failures_;
    const bool download_;
    const bus::Uuid taskId_;
};

nlohmann::json collectionReplyEntry(const ResourceManifest& collection) {
    auto entry = resourceEntryToJson(collection);
    entry["version"] = collection.manifestFormatVersion.toString();
    // A constant that is the same for every collection and not taken from the manifest, so
    // receivers cannot use it to order collections.
    entry["updatedAt"] = "1970-01-01T00:00:00Z";
    return entry;
}

}  // namespace

bus::MessageKey GetAllResourcesMessageHandler::key() const { return commandKey("GetAllResources"); }

// Lists by type when one is given and everything otherwise, then groups the result into
// collections only where collections were asked for. A request for voices gets just the id, the
// version and the echoed flag in its reply.
std::optional<CDSAMessage> GetAllResourcesMessageHandler::handleMessageImpl(CDSAMessage request, TaskContext& context) {
    return withTaskLog("GetAllResourcesMessageHandler [handleMessageImpl]", context, [&] {
        const auto& members = requestMembers(request);
        const auto type = readRequestedType(members);
        const bool skipFrontendNotification = readFlag(members, "skipFrontendNotification");

        auto reply = makeReply(request);
        // fetch_add returns the count before the increment, so successive replies of this handler
        // carry successive ids.
        nlohmann::json object{{"id", replyCounter_.fetch_add(1)},
                              {"version", sdkVersionText()},
                              {"skipFrontendNotification", skipFrontendNotification}};
        auto& repository = resourceRepository();
        std::vector<ResourceManifest> listing;
        if (type) {
            addCrashBreadcrumb("[{}] with type {}", "getResources", resourceTypeText(*type));
            listing = repository.getAllResources(*type, true);
        } else {
            addCrashBreadcrumb("[{}] without type", "getResources");
            listing = repository.getAllResources();
        }
        // Runs before the grouping and the icon fetch, so a dropped resource is a starting point
        // for neither.
        std::erase_if(listing, [](const ResourceManifest& resource) { return !hasLocalCustomSoundFiles(resource); });

        if (!type || *type == ResourceType::collection) {
            std::vector<ResourceManifest> favorites;
            std::vector<ResourceManifest> myVoices;
            auto collections = nlohmann::json::array();
            // The listing holds the resource alone; asking again by id with true also brings what
            // it depends on.
            const auto withDependencies = [&](const ResourceManifest& resource) {
                return repository.getResources({resource.id}, true);
            };
            // The second list is taken by value so that its manifests can be moved out. Duplicates
            // are kept: a dependency shared by two favorites is appended twice.
            const auto append = [](std::vector<ResourceManifest>& list, std::vector<ResourceManifest> more) {
                list.insert(list.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
            };
            for (const auto& resource : listing) {
                // The three tests are independent, not alternatives: a custom voice that is also a
                // favorite lands in both lists.
                if (isFavoriteVoiceOrSound(resource))
                    append(favorites, withDependencies(resource));
                if (isCustomVoiceResource(resource))
                    append(myVoices, withDependencies(resource));
                if (resource.type == ResourceType::collection)
                    collections.push_back(collectionEntryWithResources(resource, withDependencies(resource)));
            }
            // The two built-in groups come after the real collections and are added even when
            // empty, so a listing with 3 collections yields 5 entries.
            collections.push_back(collectionEntryWithResources(favoritesCollection(), favorites));
            collections.push_back(collectionEntryWithResources(myVoicesCollection(), myVoices));
            object["collections"] = std::move(collections);
        }
        reply.envelope.object = std::move(object);
        sendToBus(reply);

        // Follows the send, so the requester has the listing without waiting for icons. The
        // request id is passed along with the task.
        getResourcesAndNotify(listing, ResourceFetchMode::icons, request.envelope.id, context,
                              readFlag(members, "withIcons"));
    });
}

bus::MessageKey GetCollectionsMessageHandler::key() const { return commandKey("getCollections"); }

std::optional<CDSAMessage> GetCollectionsMessageHandler::handleMessageImpl(CDSAMessage request, TaskContext& context) {
    constexpr std::string_view kResponseTag = "GetCollectionsMessageHandler [generateResponse]";
    return withTaskLog("GetCollectionsMessageHandler [handleMessageImpl]", context, [&] {
        auto reply = makeReply(request);
        auto collections = resourceRepository().getAllResources(ResourceType::collection, false);

        // The filter accepts every collection, so each index in the loop below has been through
        // the fetch.
        ReplyPictures pictures(collections, context, isDownloadAssetsRequested(request), kResponseTag,
                               [](const ResourceManifest&) { return true; });
        auto entries = nlohmann::json::array();
        for (std::size_t index = 0; index < collections.size(); ++index) {
            entries.push_back(pictures.entry(index, collectionReplyEntry(collections[index]), reply, kResponseTag));
        }
        // The object is set and the reply sent only after the loop, since entry() is still
        // attaching pictures to this same message until then.
        reply.envelope.object = nlohmann::json{{"version", sdkVersionText()}, {"collections", std::move(entries)}};
        sendToBus(reply);
    });
}

bus::MessageKey GetResourcesMessageHandler::key() const { return commandKey("getResources"); }

std::optional<CDSAMessage> GetResourcesMessageHandler::handleMessageImpl(CDSAMessage request, TaskContext& context) {
    constexpr std::string_view kTag = "GetResourcesMessageHandler [handleMessageImpl]";
    constexpr std::string_view kResponseTag = "GetResourcesMessageHandler [generateResponse]";
    return withRequestObject(kTag, request, context, [&](const nlohmann::json& object) {
        const auto collectionId = readResourceId(object);
        addCrashBreadcrumb("[{}] with collectionId {}", "getResources", collectionId.toString());
        const bool download = isDownloadAssetsRequested(request);
        auto listing = resourceRepository().getResources({collectionId}, true);
        // Stands ahead of the picture fetch, so a request this check rejects starts no downloads.
        requireEveryResource({collectionId}, listing);

        // The requested collection is itself part of the listing. It is refused here because the
        // reply names it by id only and needs no picture of it.
        ReplyPictures pictures(listing, context, download, kTag, [&](const ResourceManifest& resource) {
            if (resource.type == ResourceType::collection)
                return false;
            spdlog::debug("{} getting resource: {} resources_manifests_count: {} assets_count: {} task_id: {}", kTag,
                          resource.name, listing.size(), resource.assets.size(), context.taskId.toString());
            return true;
        });

        auto reply = makeReply(request);
        auto voices = nlohmann::json::array();
        auto sounds = nlohmann::json::array();
        for (std::size_t index = 0; index < listing.size(); ++index) {
            auto& resource = listing[index];
            // Must match the filter given to ReplyPictures, or entry() would read slots that were
            // never filled.
            if (resource.type == ResourceType::collection)
                continue;
            // The index counts positions in the listing, skipped ones included. For a listing of
            // collection, voice, sound, the entries use indices 1 and 2, and each of the two
            // arrays gets one. Whatever is not a voice goes to the sounds.
            auto entry = pictures.entry(index, resourceEntryToJson(resource), reply, kResponseTag);
            (resource.type == ResourceType::voice ? voices : sounds).push_back(std::move(entry));
        }
        reply.envelope.object = nlohmann::json{{"version", sdkVersionText()},
                                               {"collection", collectionId.toString()},
                                               {"voices", std::move(voices)},
                                               {"sounds", std::move(sounds)}};
        sendToBus(reply);
    });
}

}  // namespace kestrane::cdsa::domain::messages::handlers

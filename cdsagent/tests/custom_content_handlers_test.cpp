// Custom voices, collection covers and favourites on a real bus: their replies, their error codes and
// channels, the requests refused before the repository or the service is asked, and the covers: only
// regular files inside the upload folder, never the agent's own data, are uploaded and deleted; nothing
// else is touched.
#include "HandlerBusRig.hpp"
#include "LogLines.hpp"
#include "kestrane/cdsagent/handlers/CollectionImageMessageHandler.hpp"
#include "kestrane/cdsagent/handlers/CustomSoundMessageHandlers.hpp"
#include "kestrane/cdsagent/handlers/CustomVoiceMessageHandlers.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace kestrane::cdsa::domain::messages::handlers {
namespace custom_content_handlers_test {

using namespace kestrane::cdsa::testing;
namespace bus = agents::bus;
namespace fs = std::filesystem;

// Stands in for the resource repository and keeps the arguments of the calls the handlers make, so
// a test can tell a request that was refused early from one that got through. Its answers are
// built from the arguments, which lets the reply on the bus show what was passed in.
class CustomContentRepository final : public ResourceRepositoryStub, public FailsOnRequest {
public:
    Manifests getResources(const std::vector<Guid>&, bool) override { return {}; }
    ResourceManifest importCustomVoice(std::string_view snapshotId) override {
        // The argument is recorded before failIfAsked, here and in the methods below, so a call
        // that is made to fail still counts as having reached the repository.
        snapshots.emplace_back(snapshotId);
        failIfAsked();
        // The snapshot id goes into the name: "snap-1" comes back as "Imported snap-1", which ties
        // the manifest in the reply to the id in the request.
        return resourceOf(ResourceType::voice, "Imported " + std::string(snapshotId));
    }
    bool removeResource(const Guid& id, ResourceType type) override {
        removed.emplace_back(id, type);
        failIfAsked();
        return true;
    }
    ResourceManifest updateCustomVoice(const CustomVoiceUpdate& update) override {
        updates.push_back(update);
        failIfAsked();
        // A request without a name is visible in the reply as "Unchanged", so a test can tell an
        // absent name from one that was passed on.
        return resourceOf(ResourceType::voice, update.name.value_or("Unchanged"));
    }
    ResourceManifest addCustomCollectionImage(const Guid& collectionId, const std::string& imagePath) override {
        covers.emplace_back(collectionId, imagePath);
        failIfAsked();
        return resourceOf(ResourceType::collection, "Covered");
    }
    // Does nothing on purpose of the records: the vectors below keep growing for the whole life of
    // the object, and a test compares sizes or indexes rather than clearing them.
    void reset() override {}

    // Records in call order. A test may index into them only after an ASSERT on the size.
    std::vector<std::string> snapshots;
    std::vector<std::pair<Guid, ResourceType>> removed;
    std::vector<CustomVoiceUpdate> updates;
    std::vector<std::pair<Guid, std::string>> covers;
};

// The content service as far as the handlers that bypass the repository use it.
class CustomContentDatasource final : public datasources::IResourceDatasource, public FailsOnRequest {
public:
    // Records first and fails second, like the repository above, so a failing call still leaves
    // its entry.
    void modifyVoiceParameters(const VoiceParametersChange& change) override {
        changes.push_back(change);
        failIfAsked();
    }
    void saveFavorite(const std::string& resourceId) override {
        favorites.push_back(resourceId);
        failIfAsked();
    }

    // From here on each operation throws std::logic_error, so a handler that turns to the service
    // for something other than voice parameters or favourites does not get a usable result.
    std::vector<ResourceManifest> getAllResources(ResourceType) override { unused(); }
    std::vector<ResourceManifest> getAllResources() override { unused(); }
    std::vector<ResourceManifest> getResources(const std::vector<Guid>&) override { unused(); }
    ResourceManifest getResource(const Guid&, ResourceType) override { unused(); }
    Guid addCustomSound(const CustomSoundRequest&) override { unused(); }
    void uploadCustomSoundFile(const std::string&, const std::string&) override { unused(); }
    void removeResource(const Guid&, const Guid&) override { unused(); }
    void removeResource(const Guid&, ResourceType) override { unused(); }
    void updateCustomSound(const CustomSoundUpdate&) override { unused(); }
    Guid createCustomVoice(const CustomVoiceRequest&) override { unused(); }
    void updateCustomVoice(const CustomVoiceUpdate&) override { unused(); }
    void deleteFavorite(const std::string&) override { unused(); }
    Guid addCommunitySoundToCollection(const CommunitySoundToCollectionRequest&) override { unused(); }
    Guid importCommunitySound(const Guid&) override { unused(); }
    Guid importCustomVoice(std::string_view) override { unused(); }
    Guid addCustomCollectionImage(const Guid&, const fs::path&) override { unused(); }

    std::vector<VoiceParametersChange> changes;
    std::vector<std::string> favorites;

private:
    // Declared noreturn so that the overrides which return a Guid, a manifest or a vector can
    // consist of this call alone, without a made-up return value.
    [[noreturn]] static void unused() { throw std::logic_error("a datasource operation this test does not expect"); }
};

// Installed before the bus starts and kept until it has stopped, so no bus thread logs through a logger
// being swapped.
struct CapturedLog {
    LogLines log;
};

// The order of the bases matters. Bases are constructed left to right and destroyed in reverse, so
// the log capture exists before HandlerBusRig and outlives it. Swapping the two would break the
// rule stated for CapturedLog.
class CustomContentOnTheBus : protected CapturedLog, public HandlerBusRig {
protected:
    // Settings come first, then the bus with the handlers, then the two doubles. A test body sends
    // its first request only after all of this, so its handlers find the doubles in the registry.
    CustomContentOnTheBus() {
        ::setenv(settings::kUploadPath, uploads.path().c_str(), 1);
        auto config = buildDefaultConfig();
        // The download folder is separate from the upload folder here. A cover is refused when it
        // lies in the agent's download folder, so the tests for accepted covers depend on the two
        // being apart.
        config["downloadPath"] = downloads.path().string();
        registry::installAgentConfig(AgentConfig(config, Environment::kProduction));
        startWith({}, {}, [](data::datasources::BusDatasource& datasource) {
            datasource.registerHandler(std::make_unique<ImportCustomVoiceMessageHandler>());
            datasource.registerHandler(std::make_unique<RemoveCustomVoiceMessageHandler>());
            datasource.registerHandler(std::make_unique<UpdateCustomVoiceMessageHandler>());
            datasource.registerHandler(std::make_unique<ModifyVoiceParametersMessageHandler>());
            datasource.registerHandler(std::make_unique<AddCustomCollectionImageMessageHandler>());
            // This handler answers to the type "saveFavorite" with a small first letter, unlike
            // the other five, whose types start with a capital.
            datasource.registerHandler(std::make_unique<SaveFavoriteMessageHandler>());
        });
        auto ownedRepository = std::make_unique<CustomContentRepository>();
        // The raw pointer has to be taken before the move, which leaves the unique_ptr empty. The
        // registry owns the object from then on, and the fixture only looks at it.
        repository = ownedRepository.get();
        registry::installResourceRepository(std::move(ownedRepository));
        auto ownedDatasource = std::make_unique<CustomContentDatasource>();
        datasource = ownedDatasource.get();
        registry::installResourceDatasource(std::move(ownedDatasource));
    }
    // The registry, the agent config and the environment variable belong to the whole process, so
    // what the constructor set is replaced here and does not leak into the next test. The
    // datasource pointer must not be used once the registry has let go of its object.
    ~CustomContentOnTheBus() override {
        registry::installResourceDatasource(nullptr);
        registry::installAgentConfig(AgentConfig(buildDefaultConfig(), Environment::kIntegration));
        ::unsetenv(settings::kUploadPath);
    }

    // Sends one request as the client and returns its single answer. Passing nullptr sends a null
    // object, which the tests use for the "Invalid object" case.
    bus::Message answer(const char* type, const nlohmann::json& object) {
        const auto messages = answersTo(peers.client->send(type, object), 1);
        // A wrong number of answers is recorded as a failure without ending the test. The return
        // below therefore has to cope with no answer, since front() on an empty vector is
        // undefined.
        EXPECT_EQ(messages.size(), 1U) << type << " " << object.dump();
        return messages.empty() ? bus::Message{} : messages.front();
    }

    // The channel, code and description of an error answer, or of a reply without error.
    struct Outcome {
        bus::Channel channel;
        // 0 stands for a reply without an error.
        std::int32_t code;
        std::string description;
        friend bool operator==(const Outcome&, const Outcome&) = default;
        // Lets a failed comparison print the channel number, code and description instead of raw
        // bytes.
        friend std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
            return out << bus::toNumber(outcome.channel) << " " << outcome.code << " '" << outcome.description << "'";
        }
    };
    static Outcome outcomeOf(const bus::Message& message) {
        // The check with contains is needed because operator[] on a const json object must not be
        // given a missing key. Without an error an empty object is used, and the reference keeps
        // that temporary alive until the return.
        const auto& error = message.payload.contains("error") ? message.payload["error"] : nlohmann::json::object();
        // With 0U as the default, the code is read as an unsigned number and then cast to signed.
        // A code of -100 passes through as 4294967196 and comes out as -100 again. With no error
        // present the defaults give code 0 and an empty description.
        return {static_cast<bus::Channel>(message.header.channel), static_cast<std::int32_t>(error.value("code", 0U)),
                error.value("description", "")};
    }
    // A missing "object" and a null one count the same: the reply carries no result.
    static bool hasObject(const bus::Message& message) {
        return message.payload.contains("object") && !message.payload["object"].is_null();
    }

    ScratchFolder downloads;
    ScratchFolder uploads;
    // Neither pointer owns its object. Both are null until the constructor has handed the doubles
    // to the registry.
    CustomContentRepository* repository = nullptr;
    CustomContentDatasource* datasource = nullptr;
};

// For voices and favourites, a request refused up front is answered on Errors with -95 or -100,
// while a failure in the repository or service is answered on Responses with the handler's own
// code, such as 51 or 45. Covers differ: a path that is refused, and some requests that cannot be
// parsed, also come back on Responses, with code 56.
constexpr auto kResponses = bus::Channel::Responses;
constexpr auto kErrors = bus::Channel::Errors;

TEST_F(CustomContentOnTheBus, ImportedVoicesAnswerTheirManifestOr51WithTheReason) {
    const auto imported = answer("ImportCustomVoice", {{"code", "x"}, {"snapshotId", "snap-1"}});
    EXPECT_EQ(outcomeOf(imported), (Outcome{kResponses, 0, ""}));
    EXPECT_EQ(imported.payload["type"], "ImportCustomVoice");
    EXPECT_EQ(imported.payload["object"]["name"], "Imported snap-1");
    EXPECT_EQ(imported.payload["object"]["type"], "voice");

    // Only "snapshotId" is required; the "code" sent along does not make up for it. The
    // description is searched for the key name rather than compared as a whole.
    const auto missing = outcomeOf(answer("ImportCustomVoice", {{"code", "x"}}));
    EXPECT_EQ(missing.channel, kErrors);
    EXPECT_EQ(missing.code, -100);
    EXPECT_NE(missing.description.find("snapshotId"), std::string::npos) << missing;
    EXPECT_EQ(outcomeOf(answer("ImportCustomVoice", nullptr)), (Outcome{kErrors, -95, "Invalid object"}));
    // Three requests were sent and one got through. This has to be checked before the failure
    // below is set, because the failing call for "snap-2" is recorded too.
    EXPECT_EQ(repository->snapshots, std::vector<std::string>{"snap-1"})
        << "refused requests never reach the repository";

    repository->failure = std::make_exception_ptr(std::runtime_error("snapshot expired"));
    EXPECT_EQ(outcomeOf(answer("ImportCustomVoice", {{"snapshotId", "snap-2"}})),
              (Outcome{kResponses, 51, "Unable to import custom voice, exception: snapshot expired"}));
    // The same text that goes into the reply must be logged exactly once.
    EXPECT_EQ(log.count("Unable to import custom voice, exception: snapshot expired"), 1);
}

TEST_F(CustomContentOnTheBus, RemovedVoicesAnswerTheirIdOr45) {
    const auto voice = Guid::generate();
    // The id may be followed by "|" and a type. Both forms must be answered with the bare id.
    for (const auto& text : {voice.toString(), voice.toString() + "|sound"}) {
        const auto removed = answer("RemoveCustomVoice", {{"resourceId", text}});
        EXPECT_EQ(outcomeOf(removed), (Outcome{kResponses, 0, ""})) << text;
        EXPECT_EQ(removed.payload["object"], (nlohmann::json{{"resourceId", voice.toString()}})) << text;
    }
    ASSERT_EQ(repository->removed.size(), 2U);
    // The second entry comes from the request ending in "|sound": the suffix is dropped and the
    // resource is still removed as a voice.
    EXPECT_EQ(repository->removed[1], std::make_pair(voice, ResourceType::voice));

    // A missing key gives -95, while an id that is present but unusable gives -100. The guid made
    // of zeros is well formed and is refused all the same.
    EXPECT_EQ(outcomeOf(answer("RemoveCustomVoice", {{"name", "x"}})),
              (Outcome{kErrors, -95, "Request must have a 'resourceId'"}));
    EXPECT_EQ(outcomeOf(answer("RemoveCustomVoice", {{"resourceId", "not-a-guid"}})).code, -100);
    EXPECT_EQ(outcomeOf(answer("RemoveCustomVoice", {{"resourceId", "00000000-0000-0000-0000-000000000000"}})).code,
              -100);
    EXPECT_EQ(repository->removed.size(), 2U);

    repository->failure = std::make_exception_ptr(std::runtime_error("down"));
    const auto failed = answer("RemoveCustomVoice", {{"resourceId", voice.toString()}});
    // The reply names the voice that could not be removed but leaves out the exception text
    // "down".
    EXPECT_EQ(outcomeOf(failed),
              (Outcome{kResponses, 45, "Failed to remove custom voice [id=" + voice.toString() + "]"}));
    EXPECT_FALSE(hasObject(failed));
}

TEST_F(CustomContentOnTheBus, VoiceUpdatesNeedAVoiceAndSomethingToChange) {
    const auto voice = Guid::generate().toString();
    struct Refusal {
        nlohmann::json request;
        Outcome outcome;
    };
    const Outcome nothing{kErrors, -95, "There are nothing to update"};
    // Null values and an empty icon count as not given, so these requests hold no change. A
    // malformed id gets the same answer even with a valid name beside it, whereas a missing id is
    // reported as a missing key with -100. An icon with a path in it is refused, be it relative or
    // absolute.
    for (const auto& item : std::vector<Refusal>{
             {{{"resourceId", voice}}, nothing},
             {{{"resourceId", voice}, {"name", nullptr}, {"parameters", nullptr}, {"icon", nullptr}}, nothing},
             {{{"resourceId", voice}, {"icon", ""}}, nothing},
             {{{"resourceId", "not-a-guid"}, {"name", "Deep"}}, nothing},
             {{{"resourceId", voice}, {"icon", "../../home/user/.ssh/id_rsa"}},
              {kErrors, -95, "Request must have a plain file name in 'icon'"}},
             {{{"resourceId", voice}, {"icon", "/etc/passwd"}},
              {kErrors, -95, "Request must have a plain file name in 'icon'"}},
             {{{"resourceId", voice}, {"name", 5}},
              {kErrors, -100, "[json.exception.type_error.302] type must be string, but is number"}},
             {{{"resourceId", voice}, {"parameters", "loud"}},
              {kErrors, -100, "[json.exception.type_error.302] type must be array, but is string"}},
             {{{"name", "Deep"}}, {kErrors, -100, "[json.exception.out_of_range.403] key 'resourceId' not found"}},
         }) {
        EXPECT_EQ(outcomeOf(answer("UpdateCustomVoice", item.request)), item.outcome) << item.request.dump();
    }
    EXPECT_TRUE(repository->updates.empty()) << "refused requests never reach the repository";

    // An empty parameter list is a change, unlike a null one, so this request is accepted. The
    // empty icon beside it is still treated as not given.
    const auto emptyList =
        answer("UpdateCustomVoice", {{"resourceId", voice}, {"parameters", nlohmann::json::array()}, {"icon", ""}});
    EXPECT_EQ(emptyList.payload["object"]["name"], "Unchanged");
    // The extra braces around the parameter make a list with one object in it, not a plain object.
    const auto renamed = answer("UpdateCustomVoice", {{"resourceId", voice},
                                                      {"name", "Deep"},
                                                      {"parameters", {{{"name", "pitch"}, {"value", -3}}}},
                                                      {"icon", "deep.png"}});
    EXPECT_EQ(outcomeOf(renamed), (Outcome{kResponses, 0, ""}));
    EXPECT_EQ(renamed.payload["object"]["name"], "Deep");
    ASSERT_EQ(repository->updates.size(), 2U);
    // The optional must hold a value and that value must be empty; this keeps "set to no
    // parameters" distinct from "leave the parameters alone".
    EXPECT_TRUE(repository->updates[0].parameters && repository->updates[0].parameters->empty());
    EXPECT_FALSE(repository->updates[0].name || repository->updates[0].icon);
    const auto& update = repository->updates[1];
    EXPECT_EQ(update.resourceId.toString(), voice);
    EXPECT_EQ(update.icon, std::optional<std::string>("deep.png"));
    // An ASSERT, because front() below needs an element.
    ASSERT_TRUE(update.parameters && update.parameters->size() == 1);
    EXPECT_EQ(update.parameters->front().name, "pitch");
    EXPECT_EQ(update.parameters->front().value, -3);

    repository->failure = std::make_exception_ptr(std::runtime_error("down"));
    EXPECT_EQ(outcomeOf(answer("UpdateCustomVoice", {{"resourceId", voice}, {"name", "Deep"}})),
              (Outcome{kResponses, 46, "Unable to update voice"}));
}

TEST_F(CustomContentOnTheBus, VoiceParametersGoToTheServiceOnly) {
    const auto voice = resourceOf(ResourceType::voice, "Cached");
    // Puts the voice in the local cache first, so that the check on its name further down can show
    // that modifying parameters leaves the cached manifest as it was.
    resources->put(voice.id, voice);
    // One fractional number and one boolean, so the round trip through the parsed parameters
    // covers both kinds of value.
    const nlohmann::json parameters{{{"name", "pitch"}, {"value", 2.5}}, {{"name", "robot"}, {"value", true}}};
    const auto modified =
        answer("ModifyVoiceParameters", {{"resourceId", voice.id.toString()}, {"parameters", parameters}});
    EXPECT_EQ(outcomeOf(modified), (Outcome{kResponses, 0, ""}));
    EXPECT_FALSE(hasObject(modified));
    ASSERT_EQ(datasource->changes.size(), 1U);
    EXPECT_EQ(datasource->changes[0].resourceId, voice.id);
    // Turning the recorded parameters back into JSON and comparing with the request shows that
    // names, order, values and value types all survive parsing.
    EXPECT_EQ(customVoiceParametersToJson(datasource->changes[0].parameters), parameters);
    EXPECT_EQ(resources->get(voice.id)->name, "Cached");

    const auto refused = [&](const nlohmann::json& request) {
        return outcomeOf(answer("ModifyVoiceParameters", request));
    };
    // Here a malformed id gives -95, whereas RemoveCustomVoice answers the same mistake with -100.
    EXPECT_EQ(refused({{"resourceId", "not-a-guid"}, {"parameters", parameters}}),
              (Outcome{kErrors, -95, "Request must have a 'resourceId'"}));
    EXPECT_EQ(refused({{"resourceId", voice.id.toString()}}),
              (Outcome{kErrors, -100, "[json.exception.out_of_range.403] key 'parameters' not found"}));
    // A parameter without a name is refused as a whole request; nothing is sent for it.
    EXPECT_EQ(refused({{"resourceId", voice.id.toString()}, {"parameters", {{{"value", 1}}}}}).code, -100);
    EXPECT_EQ(datasource->changes.size(), 1U) << "refused requests never reach the service";

    datasource->failure = std::make_exception_ptr(std::runtime_error("down"));
    // The helper only returns the outcome, so it serves here as well, although this request is
    // accepted and fails at the service.
    EXPECT_EQ(refused({{"resourceId", voice.id.toString()}, {"parameters", parameters}}),
              (Outcome{kResponses, 46, "Unable to modify voice parameters"}));
}

TEST_F(CustomContentOnTheBus, EveryVoiceRequestLogsOneStartAndOneStopOfOneTask) {
    const auto voice = Guid::generate().toString();
    answer("ImportCustomVoice", {{"snapshotId", "s"}});
    answer("RemoveCustomVoice", {{"resourceId", voice}});
    answer("UpdateCustomVoice", {{"resourceId", voice}, {"name", "n"}});
    answer("ModifyVoiceParameters", {{"resourceId", voice}, {"parameters", nlohmann::json::array()}});
    for (const char* handler :
         {"ImportCustomVoice", "RemoveCustomVoice", "UpdateCustomVoice", "ModifyVoiceParameters"}) {
        const std::string tag = std::string(handler) + "MessageHandler [handleMessageImpl]";
        std::vector<std::string> taskIds;
        // Collects the task ids from this handler's start and stop lines in log order. A line
        // counts only if it begins with the tag directly followed by a marker.
        for (const auto& line : log.lines()) {
            for (const char* marker : {" start task_id: ", " stop task_id: "}) {
                // The id is the 36 characters after the marker, the length of a guid with its
                // hyphens: 32 digits and 4 hyphens.
                if (line.starts_with(tag + marker))
                    taskIds.push_back(line.substr(tag.size() + std::string(marker).size(), 36));
            }
        }
        // Stops before the comparison below, which would otherwise index past the end when a line
        // is absent.
        ASSERT_EQ(taskIds.size(), 2U) << handler;
        EXPECT_EQ(taskIds[0], taskIds[1]) << handler;
    }
}

TEST_F(CustomContentOnTheBus, FavoritesAreSavedAtTheServiceOr48) {
    const auto resource = Guid::generate().toString();
    const auto saved = answer("saveFavorite", {{"resourceId", resource}});
    EXPECT_EQ(outcomeOf(saved), (Outcome{kResponses, 0, ""}));
    EXPECT_EQ(saved.payload["type"], "saveFavorite");
    EXPECT_FALSE(hasObject(saved));
    // The service receives the id as the same text that was in the request.
    EXPECT_EQ(datasource->favorites, std::vector<std::string>{resource});

    EXPECT_EQ(outcomeOf(answer("saveFavorite", {{"resourceId", 12}})),
              (Outcome{kErrors, -100, "[json.exception.type_error.302] type must be string, but is number"}));
    EXPECT_EQ(outcomeOf(answer("saveFavorite", nullptr)), (Outcome{kErrors, -95, "Invalid object"}));
    EXPECT_EQ(datasource->favorites.size(), 1U);

    datasource->failure = std::make_exception_ptr(std::runtime_error("down"));
    EXPECT_EQ(outcomeOf(answer("saveFavorite", {{"resourceId", resource}})),
              (Outcome{kResponses, 48, "Unable to save resource in favorites, exception: down"}));
    EXPECT_EQ(log.count("Unable to save resource in favorites, exception: down"), 1);
}

// The temporary stream is closed at the end of the statement, so the content is on file before the
// next line of a test sends a request for it.
void writeFile(const fs::path& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

// Returns the whole content, or an empty string when the file cannot be opened. Comparing the
// result with the expected text therefore also shows that the file still exists.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(CustomContentOnTheBus, ACoverInsideTheUploadFolderIsUploadedAndThenDeleted) {
    const auto collection = Guid::generate();
    const auto cover = uploads.path() / "cover.png";
    writeFile(cover, "png");
    const auto added =
        answer("AddCustomCollectionImage", {{"collectionId", collection.toString()}, {"cover", cover.string()}});
    EXPECT_EQ(outcomeOf(added), (Outcome{kResponses, 0, ""}));
    ASSERT_TRUE(hasObject(added));
    // The manifest is the only key in the object; nothing else, such as the local path, is
    // returned.
    EXPECT_EQ(added.payload["object"].size(), 1U);
    EXPECT_EQ(added.payload["object"]["manifest"]["name"], "Covered");
    EXPECT_FALSE(fs::exists(cover));
    ASSERT_EQ(repository->covers.size(), 1U);
    // The handler passes on the resolved path, which can differ from the one sent if the temporary
    // folder is reached through a symbolic link. The folder is resolved and the name appended,
    // because the cover itself is gone by now and fs::canonical needs an existing path.
    EXPECT_EQ(repository->covers[0],
              std::make_pair(collection, fs::canonical(uploads.path()).append("cover.png").string()));

    // A second file is needed, as the first request has already deleted its cover.
    const auto failing = uploads.path() / "failing.png";
    writeFile(failing, "png");
    repository->failure = std::make_exception_ptr(std::runtime_error("down"));
    EXPECT_EQ(outcomeOf(answer("AddCustomCollectionImage",
                               {{"collectionId", collection.toString()}, {"cover", failing.string()}})),
              (Outcome{kResponses, 56, "Unable to add custom collection image. down"}));
    EXPECT_FALSE(fs::exists(failing)) << "the request consumes its cover whatever the outcome";
}

TEST_F(CustomContentOnTheBus, TheAgentsOwnDataIsNeverACoverEvenInsideTheUploadFolder) {
    // The agent's databases and a cached sound, in a download folder that lies in the upload folder too.
    const auto data = uploads.path() / "cache";
    fs::create_directory(data);
    auto config = buildDefaultConfig();
    config["downloadPath"] = data.string();
    // Replaces the config while the bus is running. The refusals below hold only if the handler
    // takes the current download folder into account, since each file does lie in the upload
    // folder.
    registry::installAgentConfig(AgentConfig(config, Environment::kProduction));
    const auto collection = Guid::generate().toString();
    for (const auto& name : {"AssetCache01.dat", "ResourceCache01.dat", "3f1c2a9e-0000-4000-8000-000000000001.wav"}) {
        const auto file = data / name;
        writeFile(file, "the agent's own");
        EXPECT_EQ(
            outcomeOf(answer("AddCustomCollectionImage", {{"collectionId", collection}, {"cover", file.string()}})),
            (Outcome{kResponses, 56,
                     "Unable to add custom collection image. File is not inside the agent's upload folders [" +
                         file.string() + "]"}));
        // Reading the content back covers both deletion and change.
        EXPECT_EQ(readFile(file), "the agent's own") << "nothing of the agent's is deleted";
    }
    EXPECT_TRUE(repository->covers.empty()) << "nothing of the agent's is uploaded";
}

TEST_F(CustomContentOnTheBus, CoversElsewhereOrOfTheWrongKindAreRefusedAndNothingOutsideIsTouched) {
    ScratchFolder outside;
    const auto secret = outside.path() / "secret.png";
    writeFile(secret, "not yours");
    // The link lies in the upload folder but leads out of it, so a check on the path text alone
    // would accept it.
    fs::create_symlink(secret, uploads.path() / "link.png");
    fs::create_directory(uploads.path() / "folder.png");
    const auto huge = uploads.path() / "huge.png";
    writeFile(huge, "");
    // Extends the empty file to 16777217 bytes, one more than the limit, without the test having
    // to write that much data.
    fs::resize_file(huge, AddCustomCollectionImageMessageHandler::kMaxCoverBytes + 1);
    // Joins without normalising, so "../" stays in the path that is sent.
    const auto inside = [&](const std::string& name) { return (uploads.path() / name).string(); };

    const auto collection = Guid::generate().toString();
    struct Refusal {
        std::string cover;
        std::string reason;
    };
    const auto notInside = [](const std::string& cover) {
        return "File is not inside the agent's upload folders [" + cover + "]";
    };
    // The second row climbs out of the upload folder with "..", which leads to the secret as long
    // as both scratch folders share a parent. Its reason is left empty because it would repeat the
    // computed path. A bare file name and the upload folder itself are also not inside. The last
    // three rows are inside and fail on existence, kind and size instead.
    for (const auto& item : std::vector<Refusal>{
             {secret.string(), notInside(secret.string())},
             {inside("../") + secret.parent_path().filename().string() + "/secret.png", ""},
             {inside("link.png"), notInside(inside("link.png"))},
             {"secret.png", notInside("secret.png")},
             {uploads.path().string(), notInside(uploads.path().string())},
             {inside("missing.png"), "File NOT found [" + inside("missing.png") + "]"},
             {inside("folder.png"), "File is not a regular file [" + inside("folder.png") + "]"},
             {inside("huge.png"), "File is larger than the limit of 16777216 bytes [" + inside("huge.png") + "]"},
         }) {
        // An empty reason stands for the "not inside" text built from the row's own cover.
        const auto reason = item.reason.empty() ? notInside(item.cover) : item.reason;
        EXPECT_EQ(outcomeOf(answer("AddCustomCollectionImage", {{"collectionId", collection}, {"cover", item.cover}})),
                  (Outcome{kResponses, 56, "Unable to add custom collection image. " + reason}));
    }
    EXPECT_TRUE(repository->covers.empty()) << "no refused cover is handed on to be read";
    EXPECT_EQ(readFile(secret), "not yours");
    // is_symlink looks at the link itself, so this shows that the link was not removed, while the
    // line above shows that its target was not changed.
    EXPECT_TRUE(fs::is_symlink(uploads.path() / "link.png"));
    EXPECT_TRUE(fs::is_directory(uploads.path() / "folder.png"));
    EXPECT_TRUE(fs::exists(huge)) << "a cover refused for its size is not the request's to delete";
}

TEST_F(CustomContentOnTheBus, ACoverRequestWithoutAProperCollectionIsRefusedWithoutTouchingTheCover) {
    const auto cover = uploads.path() / "cover.png";
    writeFile(cover, "png");
    const auto refused = [&](const nlohmann::json& request) {
        return outcomeOf(answer("AddCustomCollectionImage", request));
    };
    // A collection id that is text but no guid is refused on Errors with -95. A number in its
    // place fails while parsing and is answered on Responses with 56.
    EXPECT_EQ(refused({{"collectionId", "not-a-guid"}, {"cover", cover.string()}}),
              (Outcome{kErrors, -95, "Request must have a 'collectionId'"}));
    const auto numeric = refused({{"collectionId", 7}, {"cover", cover.string()}});
    EXPECT_EQ(numeric.channel, kResponses);
    EXPECT_EQ(numeric.code, 56);
    // Only the handler's own prefix is compared; the rest of the description is left open.
    EXPECT_TRUE(numeric.description.starts_with("Failed to parse the JSON request. ")) << numeric;
    EXPECT_EQ(refused({{"collectionId", Guid::generate().toString()}}).description,
              "Failed to parse the JSON request. [json.exception.out_of_range.403] key 'cover' not found");
    EXPECT_EQ(refused(nullptr), (Outcome{kErrors, -95, "Invalid object"}));
    // The cover named in two of these requests is still there: it is consumed only once the
    // request itself has been accepted.
    EXPECT_TRUE(fs::exists(cover));
    EXPECT_TRUE(repository->covers.empty());
}

}  // namespace custom_content_handlers_test
}  // namespace kestrane::cdsa::domain::messages::handlers

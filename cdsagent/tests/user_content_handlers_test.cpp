// The user's own content on a real bus: new sounds, voices derived from others, cancelled uploads,
// community sounds and favourites, their replies, their error codes and the requests refused before the repository is
// asked.
#include "HandlerBusRig.hpp"
#include "kestrane/cdsagent/handlers/CommunityMessageHandlers.hpp"
#include "kestrane/cdsagent/handlers/CustomSoundMessageHandlers.hpp"
#include "kestrane/cdsagent/handlers/UserContentMessageHandlers.hpp"

#include <gtest/gtest.h>

namespace kestrane::cdsa::domain::messages::handlers {
namespace user_content_handlers_test {

using namespace kestrane::cdsa::testing;
namespace bus = agents::bus;

// Records what it is asked; fails with the exception chosen for the next call.
class UserContentRepository final : public ResourceRepositoryStub, public FailsOnRequest {
public:
    Manifests getResources(const std::vector<Guid>&, bool) override { return {}; }
    ResourceManifest addCustomSound(const CustomSoundRequest& request) override {
        sounds.push_back(request);
        failIfAsked();
        return resourceOf(ResourceType::sound, request.name);
    }
    ResourceManifest createCustomVoice(const CustomVoiceRequest& request) override {
        voices.push_back(request);
        failIfAsked();
        return resourceOf(ResourceType::voice, request.name);
    }
    void cancelFilesUploading(const std::vector<std::string>& files) override {
        cancelled.push_back(files);
        failIfAsked();
    }
    ResourceManifest addCommunitySoundToCollection(const CommunitySoundToCollectionRequest& request) override {
        imported.push_back(request.resourceId);
        failIfAsked();
        return resourceOf(ResourceType::sound, "Community");
    }
    ResourceManifest importCommunitySound(const Guid& soundId) override {
        imported.push_back(soundId);
        failIfAsked();
        return resourceOf(ResourceType::sound, "Liked");
    }
    bool deleteFavorite(const std::string& resourceId) override {
        unfavored.push_back(resourceId);
        failIfAsked();
        return unfavored.size() == 1;
    }
    ResourceManifest updateCustomSound(const CustomSoundUpdate& update) override {
        failIfAsked();
        return resourceOf(ResourceType::sound, update.name);
    }
    ResourceManifest getResource(const Guid& id, ResourceType) override {
        auto sound = soundsById.at(id);
        return sound;
    }
    ResourceManifest uploadCustomSoundFile(const Guid& soundId, const std::string& fileName) override {
        uploaded.push_back(fileName);
        failIfAsked();
        return soundsById.at(soundId);
    }
    bool removeResource(const Guid&, const Guid&) override {
        failIfAsked();
        return ++removals == 1;
    }
    void reset() override {}

    std::map<Guid, ResourceManifest> soundsById;
    std::vector<std::string> uploaded;
    int removals = 0;
    std::vector<Guid> imported;
    std::vector<std::string> unfavored;
    std::vector<CustomSoundRequest> sounds;
    std::vector<CustomVoiceRequest> voices;
    std::vector<std::vector<std::string>> cancelled;
};

class UserContentOnTheBus : public HandlerBusRig {
protected:
    UserContentOnTheBus() {
        startWith({}, {}, [](data::datasources::BusDatasource& datasource) {
            datasource.registerHandler(std::make_unique<AddNewUserSoundMessageHandler>());
            datasource.registerHandler(std::make_unique<CreateCustomVoiceMessageHandler>());
            datasource.registerHandler(std::make_unique<CancelFilesUploadingMessageHandler>());
            datasource.registerHandler(std::make_unique<AddCommunitySoundToCollectionMessageHandler>());
            datasource.registerHandler(std::make_unique<AddCommunitySoundToFavoriteMessageHandler>());
            datasource.registerHandler(std::make_unique<DeleteFavoriteMessageHandler>());
            datasource.registerHandler(std::make_unique<UpdateCustomSoundMessageHandler>());
            datasource.registerHandler(std::make_unique<UploadCustomSoundMessageHandler>());
            datasource.registerHandler(std::make_unique<RemoveResourceFromCollectionMessageHandler>());
        });
        auto owned = std::make_unique<UserContentRepository>();
        repository = owned.get();
        registry::installResourceRepository(std::move(owned));
    }

    // The one answer to the request: its channel's name, its type and its error or object.
    bus::Message answer(const char* type, const nlohmann::json& object) {
        const auto messages = answersTo(peers.client->send(type, object), 1);
        EXPECT_EQ(messages.size(), 1U) << object.dump();
        return messages.empty() ? bus::Message{} : messages.front();
    }

    UserContentRepository* repository = nullptr;
};

const nlohmann::json kAudio{{"duration", 1.5}, {"path", "/tmp/beep.wav"}, {"filename", "beep.wav"}, {"hash", "abc"}};

TEST_F(UserContentOnTheBus, NewSoundsAreAnsweredAsImportedOrWithTheLimitCode) {
    const auto collection = Guid::generate();
    const nlohmann::json request{
        {"name", "Beep"}, {"description", "short"}, {"audio", kAudio}, {"collectionId", collection.toString()}};
    const auto imported = answer("addNewUserSound", request);
    EXPECT_EQ(imported.header.channel, bus::toNumber(bus::Channel::Responses));
    EXPECT_EQ(imported.payload["type"], "NewFileImported");
    EXPECT_EQ(imported.payload["object"]["name"], "Beep");
    ASSERT_EQ(repository->sounds.size(), 1U);
    EXPECT_EQ(repository->sounds[0].collectionId, collection);
    EXPECT_EQ(repository->sounds[0].audio.filename, "beep.wav");

    struct Case {
        std::exception_ptr failure;
        std::int32_t code;
    };
    for (const auto& item : std::vector<Case>{
             {std::make_exception_ptr(
                  datasources::resources::UnprocessableEntityException("{\"error\":\"limit_reached\"}")),
              57},
             {std::make_exception_ptr(datasources::resources::UnprocessableEntityException("{\"error\":\"too_long\"}")),
              42},
             {std::make_exception_ptr(std::runtime_error("down")), 42},
         }) {
        repository->failure = item.failure;
        const auto refused = answer("addNewUserSound", request);
        EXPECT_EQ(refused.header.channel, bus::toNumber(bus::Channel::Responses));
        EXPECT_EQ(refused.payload["type"], "addNewUserSound");
        EXPECT_EQ(refused.payload["error"]["code"], wireCode(item.code));
        EXPECT_EQ(refused.payload["error"]["description"], "Unable to add new sound");
    }

    const auto unnamed = answer("addNewUserSound", {{"audio", kAudio}, {"collectionId", collection.toString()}});
    EXPECT_EQ(unnamed.header.channel, bus::toNumber(bus::Channel::Errors));
    EXPECT_EQ(unnamed.payload["error"]["description"], "Request must have a resource name");
    EXPECT_EQ(repository->sounds.size(), 4U);
}

TEST_F(UserContentOnTheBus, CustomVoicesNeedARealParentVoice) {
    const auto parent = Guid::generate();
    const auto created =
        answer("CreateCustomVoice",
               {{"voiceParentId", parent.toString()}, {"name", "Mine"}, {"parameters", nullptr}, {"icon", nullptr}});
    EXPECT_EQ(created.payload["type"], "CreateCustomVoice");
    EXPECT_EQ(created.payload["object"]["name"], "Mine");
    ASSERT_EQ(repository->voices.size(), 1U);
    EXPECT_EQ(repository->voices[0].voiceParentId, parent);
    EXPECT_FALSE(repository->voices[0].parameters.has_value());
    EXPECT_FALSE(repository->voices[0].icon.has_value());

    const auto withParameters = answer(
        "CreateCustomVoice",
        {{"voiceParentId", parent.toString()}, {"name", "Tuned"}, {"parameters", {{{"name", "pitch"}, {"value", 2}}}}});
    ASSERT_EQ(repository->voices.size(), 2U);
    ASSERT_TRUE(repository->voices[1].parameters.has_value());
    EXPECT_EQ(repository->voices[1].parameters->at(0).value, 2);

    const auto noGuid = answer("CreateCustomVoice", {{"voiceParentId", "not-a-guid"}, {"name", "Mine"}});
    EXPECT_EQ(noGuid.header.channel, bus::toNumber(bus::Channel::Errors));
    EXPECT_EQ(noGuid.payload["error"]["code"], wireCode(-95));
    EXPECT_EQ(noGuid.payload["error"]["description"], "Request must have a 'voiceParentId'");
    EXPECT_EQ(
        answer("CreateCustomVoice", {{"voiceParentId", parent.toString()}, {"name", "Mine"}, {"parameters", "loud"}})
            .payload["error"]["code"],
        wireCode(-100));
    EXPECT_EQ(repository->voices.size(), 2U) << "refused requests never reach the repository";

    repository->failure = std::make_exception_ptr(std::runtime_error("no such parent"));
    const auto failed = answer("CreateCustomVoice", {{"voiceParentId", parent.toString()}, {"name", "Mine"}});
    EXPECT_EQ(failed.header.channel, bus::toNumber(bus::Channel::Responses));
    EXPECT_EQ(failed.payload["error"]["code"], wireCode(44));
    EXPECT_EQ(failed.payload["error"]["description"], "Unable to create new voice, exception: no such parent");
}

TEST_F(UserContentOnTheBus, CancelledUploadsNamePlainFilesOnly) {
    EXPECT_EQ(answer("CancelFilesUploading", {{"files", nlohmann::json::array()}}).payload["object"],
              (nlohmann::json{{"files", nlohmann::json::array()}}));
    EXPECT_EQ(answer("CancelFilesUploading", {{"files", {"a.wav", "b.wav"}}}).payload["object"],
              (nlohmann::json{{"files", {"a.wav", "b.wav"}}}));

    for (const auto& files : {nlohmann::json{"a.wav", "../../home/user/.ssh/id_rsa"}, nlohmann::json{"/etc/passwd"},
                              nlohmann::json{"sub/a.wav"}, nlohmann::json{".."}}) {
        const auto refused = answer("CancelFilesUploading", {{"files", files}});
        EXPECT_EQ(refused.header.channel, bus::toNumber(bus::Channel::Errors)) << files.dump();
        EXPECT_EQ(refused.payload["error"]["code"], wireCode(-95)) << files.dump();
    }
    EXPECT_EQ(answer("CancelFilesUploading", {{"files", "a.wav"}}).payload["error"]["code"], wireCode(-100));
    EXPECT_EQ(repository->cancelled.size(), 2U) << "nothing is deleted for a refused request";

    repository->failure =
        std::make_exception_ptr(repositories::CancelFilesUploadingException("busy", {"b.wav", "c.wav"}));
    const auto failed = answer("CancelFilesUploading", {{"files", {"a.wav", "b.wav", "c.wav"}}});
    EXPECT_EQ(failed.header.channel, bus::toNumber(bus::Channel::Responses));
    EXPECT_EQ(failed.payload["error"]["code"], wireCode(47));
    EXPECT_EQ(failed.payload["error"]["description"], "Failed to cancel files uploading: b.wav, c.wav due to: busy");
    EXPECT_EQ(failed.payload["object"], (nlohmann::json{{"files", {"b.wav", "c.wav"}}}));
}

TEST_F(UserContentOnTheBus, CommunitySoundsAreImportedWithTheirOwnCodes) {
    const auto sound = Guid::generate();
    const auto collection = Guid::generate();
    const auto added = answer("AddCommunitySoundToCollection",
                              {{"resourceId", sound.toString()}, {"collectionId", collection.toString()}});
    EXPECT_EQ(added.payload["object"]["collectionId"], collection.toString());
    EXPECT_EQ(added.payload["object"]["manifest"]["name"], "Community");
    EXPECT_EQ(
        answer("AddCommunitySoundToFavorite", {{"resourceId", sound.toString()}}).payload["object"]["manifest"]["name"],
        "Liked");
    EXPECT_EQ(repository->imported, (std::vector<Guid>{sound, sound}));

    struct Case {
        const char* type;
        std::exception_ptr failure;
        std::int32_t code;
        const char* text;
    };
    const auto limit = [] {
        return std::make_exception_ptr(datasources::resources::UnprocessableEntityException("limit_reached"));
    };
    for (const auto& item : std::vector<Case>{
             {"AddCommunitySoundToCollection", limit(), 57, "Unable to add community sound to collection"},
             {"AddCommunitySoundToCollection", std::make_exception_ptr(std::runtime_error("down")), 50,
              "Unable to add community sound to collection"},
             {"AddCommunitySoundToFavorite", limit(), 57, "Unable to add community sound to favorite"},
             {"AddCommunitySoundToFavorite", std::make_exception_ptr(std::runtime_error("down")), 52,
              "Unable to add community sound to favorite"},
         }) {
        repository->failure = item.failure;
        const auto refused =
            answer(item.type, {{"resourceId", sound.toString()}, {"collectionId", collection.toString()}});
        EXPECT_EQ(refused.header.channel, bus::toNumber(bus::Channel::Responses)) << item.type;
        EXPECT_EQ(refused.payload["error"]["code"], wireCode(item.code)) << item.type;
        EXPECT_EQ(refused.payload["error"]["description"], item.text);
    }
    EXPECT_EQ(
        answer("AddCommunitySoundToCollection", {{"resourceId", sound.toString()}}).payload["error"]["description"],
        "Request must have a 'collectionId'");
}

TEST_F(UserContentOnTheBus, AFavoriteNoLongerListedIsAnnouncedRemovedBeforeTheReply) {
    const auto favorite = Guid::generate();
    const auto id = peers.client->send("deleteFavorite", {{"resourceId", favorite.toString()}});
    const auto messages = answersTo(id, 2);
    ASSERT_EQ(messages.size(), 2U);
    EXPECT_EQ(messages[0].payload["type"], "ResourceRemoved");
    EXPECT_EQ(messages[0].payload["object"]["resourceId"], favorite.toString());
    EXPECT_EQ(messages[1].header.channel, bus::toNumber(bus::Channel::Responses));
    EXPECT_FALSE(messages[1].payload.contains("object") && !messages[1].payload["object"].is_null());

    EXPECT_EQ(answer("deleteFavorite", {{"resourceId", favorite.toString()}}).payload["type"], "deleteFavorite")
        << "still listed: no event";
    const auto noGuid = answer("deleteFavorite", {{"resourceId", "not-a-guid"}});
    EXPECT_EQ(noGuid.payload["error"]["code"], wireCode(-95));
    EXPECT_EQ(noGuid.payload["error"]["description"], "Request must have a 'resourceId'");
    EXPECT_EQ(answer("deleteFavorite", {{"resourceId", 12}}).payload["error"]["code"], wireCode(-100));
    EXPECT_EQ(repository->unfavored.size(), 2U);

    repository->failure = std::make_exception_ptr(std::runtime_error("down"));
    const auto failed = answer("deleteFavorite", {{"resourceId", favorite.toString()}});
    EXPECT_EQ(failed.payload["error"]["code"], wireCode(49));
    EXPECT_EQ(failed.payload["error"]["description"], "Unable to delete resource from favorites, exception: down");
}

TEST_F(UserContentOnTheBus, CustomSoundsAreUpdatedUploadedAndTakenOutOfCollections) {
    const auto id = Guid::generate();
    EXPECT_EQ(answer("UpdateCustomSound",
                     {{"resourceId", id.toString()}, {"name", "New"}, {"description", "d"}, {"icon", "i.png"}})
                  .payload["object"]["name"],
              "New");
    EXPECT_EQ(answer("UpdateCustomSound", {{"resourceId", id.toString()}, {"description", "d"}})
                  .payload["error"]["description"],
              "Request must have a resource name");
    repository->failure = std::make_exception_ptr(std::runtime_error("down"));
    EXPECT_EQ(answer("UpdateCustomSound",
                     {{"resourceId", id.toString()}, {"name", "N"}, {"description", "d"}, {"icon", "i.png"}})
                  .payload["error"]["code"],
              wireCode(46));

    const auto twoAudios = resourceOf(ResourceType::sound, "Two",
                                      {assetOf(AssetType::icon, "i.png"), assetOf(AssetType::audio, "first.wav"),
                                       assetOf(AssetType::audio, "second.wav")});
    const auto silent = resourceOf(ResourceType::sound, "Silent", {assetOf(AssetType::icon, "i.png")});
    repository->soundsById = {{twoAudios.id, twoAudios}, {silent.id, silent}};
    EXPECT_EQ(answer("UploadCustomSound", {{"resourceId", twoAudios.id.toString()}}).payload["object"]["name"], "Two");
    EXPECT_EQ(repository->uploaded, std::vector<std::string>{"first.wav"});
    const auto noAudio = answer("UploadCustomSound", {{"resourceId", silent.id.toString()}});
    EXPECT_EQ(noAudio.payload["error"]["code"], wireCode(-99));
    EXPECT_EQ(noAudio.payload["error"]["description"],
              "Unable to find the audio asset in the sound '" + silent.id.toString() + "'");
    repository->failure = std::make_exception_ptr(std::runtime_error("down"));
    const auto failedUpload = answer("UploadCustomSound", {{"resourceId", twoAudios.id.toString()}});
    EXPECT_EQ(failedUpload.header.channel, bus::toNumber(bus::Channel::Responses));
    EXPECT_EQ(failedUpload.payload["error"]["code"], wireCode(43));
    EXPECT_EQ(failedUpload.payload["error"]["description"], twoAudios.id.toString());

    const auto collection = Guid::generate();
    const nlohmann::json removal{{"resourceId", id.toString()}, {"collectionId", collection.toString()}};
    const auto first = answersTo(peers.client->send("removeResourceFromCollection", removal), 2);
    ASSERT_EQ(first.size(), 2U);
    EXPECT_EQ(first[0].payload["type"], "ResourceRemoved");
    EXPECT_EQ(first[1].payload["object"], (nlohmann::json{{"resourceId", id.toString()}}));
    EXPECT_EQ(answer("removeResourceFromCollection", removal).payload["object"],
              (nlohmann::json{{"resourceId", id.toString()}}))
        << "still listed: no event";
    repository->failure = std::make_exception_ptr(std::runtime_error("down"));
    const auto failedRemoval = answer("removeResourceFromCollection", removal);
    EXPECT_EQ(failedRemoval.payload["error"]["code"], wireCode(53));
    EXPECT_EQ(failedRemoval.payload["object"],
              (nlohmann::json{{"collectionId", collection.toString()}, {"resourceId", id.toString()}}));
}

}  // namespace user_content_handlers_test
}  // namespace kestrane::cdsa::domain::messages::handlers

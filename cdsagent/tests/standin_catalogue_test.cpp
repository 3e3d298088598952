// The stand-in service's own catalogue, as the agent's datasources see it: the repository's voices
// and the generated sounds are listed, fetched by id, and their assets pass the digest check.
#include "DefaultCatalogue.hpp"
#include "ResourceDatasourceRig.hpp"
#include "kestrane/cdsagent/data/datasources/RESTAssetDatasource.hpp"

namespace kestrane::cdsa::data::datasources {
namespace standin_catalogue_test {

using domain::ResourceType;

class StandInCatalogue : public testing::ResourceDatasourceRig {};

TEST_F(StandInCatalogue, VoicesAndSoundsAreListedFetchedAndVerified) {
    const auto entries =
        tools::writeDefaultCatalogue(server->content, tools::repositoryVoicesFolder(), server->service.baseUrl());
    std::size_t voiceDocuments = 0;
    for (const auto& file : std::filesystem::directory_iterator(tools::repositoryVoicesFolder())) {
        voiceDocuments += file.path().extension() == ".json" ? 1 : 0;
    }
    auto resources = datasource();
    data::connection::CDSRestInCurlConnection transport(
        server->service.baseUrl(), testing::configWithTimeouts(3000, 10000, 10000), server->trust());
    const testing::FixedTokenAuthorizer authorizer(testing::kUserToken);
    const RESTAssetDatasource assets(AgentConfig{}, &transport, &authorizer);

    const auto voices = resources->getAllResources(ResourceType::voice);
    const auto sounds = resources->getAllResources(ResourceType::sound);
    ASSERT_EQ(voices.size(), voiceDocuments);
    ASSERT_GE(sounds.size(), 3U);
    EXPECT_EQ(entries.size(), voices.size() + sounds.size());

    for (const auto& voice : voices) {
        const auto fetched = resources->getResource(voice.id, ResourceType::voice);
        ASSERT_EQ(fetched.assets.size(), 1U);
        EXPECT_EQ(fetched.assets[0].type, domain::AssetType::xml);
        const auto document = assets.getAsset(fetched.assets[0]);
        // Voice documents may carry comments.
        EXPECT_TRUE(nlohmann::json::parse(document.payload.begin(), document.payload.end(), nullptr, true, true)
                        .contains("voice"))
            << voice.name;
    }
    for (const auto& sound : sounds) {
        ASSERT_EQ(sound.assets.size(), 1U);
        EXPECT_EQ(sound.assets[0].type, domain::AssetType::audio);
        const auto audio = assets.getAsset(sound.assets[0]);
        EXPECT_EQ(std::string(audio.payload.begin(), audio.payload.begin() + 4), "RIFF") << sound.name;
    }

    const auto again =
        tools::writeDefaultCatalogue(server->folder / "again", tools::repositoryVoicesFolder(), "https://elsewhere");
    ASSERT_EQ(again.size(), entries.size());
    for (std::size_t index = 0; index < entries.size(); ++index)
        EXPECT_EQ(again[index].id, entries[index].id) << "ids stay from run to run";
}

}  // namespace standin_catalogue_test
}  // namespace kestrane::cdsa::data::datasources

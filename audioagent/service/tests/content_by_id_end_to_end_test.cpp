// Both agents as users run them: the broker, KestraneAudioAgent, KestraneCDSAgent and the stand-in content
// service (which also hands out the account side's token) as programs of this build, on free loopback
// ports, beside a private sound server whose microphone hears a steady tone. A voice and a sound named by
// id alone are fetched by the content agent from the service, cached encrypted, and heard on the virtual
// microphone; a content agent started again serves both from its cache without asking the service.
#include "ContentByIdRig.hpp"

#include <csignal>

namespace kestrane::audioagent {
namespace {

TEST(ContentById, AVoiceAndASoundByIdAreFetchedCachedEncryptedAndServedFromTheCacheAfterARestart) {
    ContentByIdRig rig;
    const std::string higher = rig.catalogueId("voice", "higher");
    const std::string beep = rig.catalogueId("sound", "Beep");
    ASSERT_FALSE(higher.empty() || beep.empty()) << fileText(rig.standInLog());
    ASSERT_TRUE(rig.server.toneHeardWithin(60s)) << fileText(rig.scratch.path() / "audioagent.log");

    ASSERT_TRUE(rig.contentAgentAnswers());
    ASSERT_TRUE(rig.answered("selectVoice", {{"id", higher}}));
    EXPECT_TRUE(rig.server.toneHeardWithin(20s, testrig::kTestToneHz * kHigherRatio))
        << "the voice fetched by id does not sound";
    EXPECT_TRUE(rig.beepHeardWhilePlaying(beep)) << "the sound fetched by id is not heard";
    const std::size_t coldRequests = rig.serviceRequests();
    EXPECT_GE(coldRequests, 2U) << "the voice and the sound came from the service";

    // Encrypted at rest: the voice document, which the cache keeps in its databases, is nowhere readable.
    for (const auto& entry : std::filesystem::directory_iterator(rig.downloadFolder())) {
        if (entry.path().extension() != ".dat")
            continue;
        const auto bytes = fileText(entry.path());
        EXPECT_EQ(bytes.find("FAudioNodePitchN"), std::string::npos) << entry.path();
        EXPECT_NE(bytes.rfind("SQLite format 3", 0), 0U) << entry.path();
    }

    EXPECT_EQ(rig.contentAgent->stop(SIGTERM, 10s), 128 + SIGTERM);
    rig.startContentAgent();
    ASSERT_TRUE(rig.contentAgentAnswers());
    // Back at the microphone's own pitch through a voice carried inline, then the cached voice by id again.
    const auto deeper = fileText(sourceTree() / "voices/deeper.json");
    ASSERT_TRUE(
        rig.answered("selectVoice", {{"id", "inline"}}, std::vector<bus::RawDataPart>{{deeper.begin(), deeper.end()}}));
    ASSERT_TRUE(rig.answered("selectVoice", {{"id", higher}}));
    EXPECT_TRUE(rig.server.toneHeardWithin(20s, testrig::kTestToneHz * kHigherRatio))
        << "the cached voice does not sound";
    EXPECT_TRUE(rig.beepHeardWhilePlaying(beep)) << "the cached sound is not heard";
    EXPECT_EQ(rig.serviceRequests(), coldRequests) << fileText(rig.standInLog());
}

TEST(ContentById, SoundsTheServiceGivesOneFileNameEachPlayTheirOwnAudio) {
    ContentByIdRig rig({"--one-sound-file-name"});
    const std::string noise = rig.catalogueId("sound", "Noise burst");
    const std::string beep = rig.catalogueId("sound", "Beep");
    ASSERT_FALSE(noise.empty() || beep.empty()) << fileText(rig.standInLog());
    ASSERT_TRUE(rig.server.toneHeardWithin(60s)) << fileText(rig.scratch.path() / "audioagent.log");
    ASSERT_TRUE(rig.contentAgentAnswers());

    // The noise is cached first under the name both sounds give; the beep must still be the beep.
    ASSERT_TRUE(rig.answered("playSound", {{"id", noise}}));
    EXPECT_TRUE(rig.beepHeardWhilePlaying(beep)) << "the second sound of one file name plays the first's audio";
}

}  // namespace
}  // namespace kestrane::audioagent

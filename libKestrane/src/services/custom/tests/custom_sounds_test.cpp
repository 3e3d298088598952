/*
 * Drives the custom sounds service through the signals it serves in use and checks the messages it
 * sends and the files it leaves. The dialog answers are scripted and the bus records, while the
 * audio and image conversions are real, with sources made by the sox and lame tools. Dialog
 * replies, edits and deletions are complete when the signal call returns; conversion results need
 * the event loop, so import tests wait for a message count. Each test gets a new fixture, so
 * messages and folders do not carry over between tests.
 */
#include "ImportRig.hpp"
#include "kestrane/services/custom/CustomSoundsService.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace kestrane {
namespace custom_sounds_test {

using customtest::ImportRig;
using mediatest::make;
using nlohmann::json;

// Written as a number instead of taken from the channel type, so a renumbered Commands channel
// makes these tests fail.
constexpr std::uint32_t kCommands = 4;

// The same shape as errorReply builds. The default type suits the edit cases; the deletion cases
// pass their own.
json failure(const std::string& description, const std::string& type = "UpdateCustomSound") {
    return {{"type", type}, {"error", {{"description", description}}}};
}

// Builds the service on the rig's recording and scripted parts, and gives the tests one way to
// import and two ways to wait.
class CustomSounds : public ::testing::Test {
protected:
    ImportRig rig;
    // Declared after the rig, so it is built later and destroyed earlier; it keeps raw pointers to
    // the rig's members. Its constructor also creates both cache folders, which tests rely on when
    // they write files there.
    CustomSoundsService service{&rig.bus, &rig.actions, &rig.dialogs, &rig.images, rig.userCache, rig.cache};

    // A dialog answer must be queued first, since an empty queue counts as a cancel. The signal
    // runs the service directly: on return the dialog has been answered and the "processing" reply
    // recorded, but the result of the conversion has not yet been handled.
    void import(const json& payload = {{"collectionId", "collection-7"}}) {
        emit rig.actions.addNewUserSoundRequest(payload);
    }
    // Runs the event loop, because the end of a conversion arrives as a queued call. More messages
    // than `count` also satisfy it, so a test that needs an exact number checks the size
    // afterwards.
    bool waitForAgent(std::size_t count = 1) {
        return kittest::processEventsUntil([&] { return rig.bus.toAgents.size() >= count; });
    }
    // The "processing" reply already counts as one, so waiting for an import error means waiting
    // for two.
    bool waitForFrontEnd(std::size_t count) {
        return kittest::processEventsUntil([&] { return rig.bus.toFrontEnd.size() >= count; });
    }
};

// One row of the format test: how the source is made, and the rate, channels and length that the
// converted sound must still have.
struct Source {
    const char* name;
    std::vector<std::string> sox;  // after the input "-n", before the file
    // When set, sox writes a wave file first and lame encodes the source from it.
    bool throughLame;
    int rate;
    int channels;
    double seconds;
};

// A sound of each import format goes from the dialog to the content agent as "<sha256 of the source>.ogg"
// in the cache folder, decoding back to the source's rate, channels and length.
TEST_F(CustomSounds, ImportedSoundReachesTheContentAgentAsOggNamedByTheSourceChecksum) {
    // Rates and channel counts differ between the rows, so a conversion that forced one fixed rate
    // or channel count would fail some of them. The Ogg row shows that a source already in the
    // target format takes the same path.
    const std::vector<Source> sources = {
        {"Wave tone.wav", {"-r", "48000", "-c", "2", "-b", "16"}, false, 48000, 2, 1.0},
        {"flac tone.flac", {"-r", "44100", "-c", "1", "-b", "16"}, false, 44100, 1, 0.8},
        {"mp3 tone.mp3", {"-r", "44100", "-c", "2", "-b", "16"}, true, 44100, 2, 1.2},
        {"vorbis tone.ogg", {"-r", "32000", "-c", "2"}, false, 32000, 2, 0.6},
    };
    for (const auto& source : sources) {
        SCOPED_TRACE(source.name);
        // The recordings are emptied for each source, so that the counts and the index 0 below
        // refer to this import alone.
        rig.bus.toAgents.clear();
        rig.bus.toFrontEnd.clear();
        const auto input = rig.file(source.name);
        const auto made = source.throughLame ? rig.file("lame-input.wav") : input;
        std::vector<std::string> sox = {"sox", "-n"};
        sox.insert(sox.end(), source.sox.begin(), source.sox.end());
        // The effect follows the output file on the sox command line: a sine sweep from 200 to
        // 2000 Hz lasting the row's length.
        sox.insert(sox.end(), {made.string(), "synth", std::to_string(source.seconds), "sine", "200-2000"});
        make(sox);
        if (source.throughLame)
            make({"lame", "--quiet", made.string(), input.string()});
        rig.choose(input);

        import();
        // ASSERT, not EXPECT, because the lines below index into the recorded messages.
        ASSERT_TRUE(waitForAgent());
        // Compared as a whole after the conversion has ended: a successful import gives the front
        // end no second message.
        ASSERT_EQ(rig.frontEndPayloads(), std::vector<json>{json::parse(R"({"type":"addNewUserSound","object":{"processing":true}})")});
        ASSERT_EQ(rig.bus.toAgents.size(), 1u);
        const auto& [message, channel] = rig.bus.toAgents[0];
        EXPECT_EQ(channel, kCommands);
        EXPECT_EQ(message["type"], "addNewUserSound");
        const auto& object = message["object"];
        EXPECT_EQ(object["name"], input.stem().string());
        EXPECT_EQ(object["description"], input.stem().string());
        EXPECT_EQ(object["collectionId"], "collection-7");
        // Two different checksums are at work: the file name carries that of the source, "hash"
        // that of the converted file.
        EXPECT_EQ(object["audio"]["filename"], mediatest::sha256sum(input) + ".ogg");
        EXPECT_EQ(object["audio"]["path"], rig.cache.generic_string());
        const auto output = rig.cache / object["audio"]["filename"].get<std::string>();
        EXPECT_EQ(object["audio"]["hash"], mediatest::sha256sum(output));
        // An MP3 frame holds 1152 samples, so its length may be off by one frame, 1152 / 44100 or
        // about 0.026 s. The other formats must match to one sample, 1 / 48000 or about 0.00002 s
        // for the wave file.
        const double tolerance = source.throughLame ? 1152.0 / source.rate : 1.0 / source.rate;
        EXPECT_NEAR(object["audio"]["duration"].get<double>(), source.seconds, tolerance);
        // Decoding the file checks the sound itself, not just what the message says of it.
        const auto decoded = mediatest::decode(output);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->rate, source.rate);
        EXPECT_EQ(decoded->channels, source.channels);
        EXPECT_NEAR(static_cast<double>(decoded->frames) / source.rate, source.seconds, tolerance);
    }
    ASSERT_FALSE(rig.shown.empty());
    EXPECT_EQ(rig.shown[0].caption, "Add Sound");
    EXPECT_EQ(rig.shown[0].filter, "Supported audio files (*.wav *.flac *.mp3 *.ogg)");
}

// A second import while the first still converts: both end in their own message to the content agent.
TEST_F(CustomSounds, OverlappingImportsEachReachTheContentAgent) {
    // The dialog answers are used in the order they are queued, so "first.wav" goes with
    // collection "one" and "second.wav" with "two". No events are processed between the two
    // imports, so the first is still pending when the second begins.
    for (const auto* name : {"first.wav", "second.wav"}) {
        make({"sox", "-n", "-r", "48000", "-c", "2", rig.file(name).string(), "synth", "3", "sine", "440"});
        rig.choose(rig.file(name));
    }
    import({{"collectionId", "one"}});
    import({{"collectionId", "two"}});
    ASSERT_TRUE(waitForAgent(2));
    // A set, since either conversion may finish first. Pairing name and collection shows that each
    // result found its own pending entry.
    std::set<std::pair<std::string, std::string>> imported;
    for (const auto& [message, channel] : rig.bus.toAgents)
        imported.emplace(message["object"]["name"], message["object"]["collectionId"]);
    EXPECT_EQ(imported, (std::set<std::pair<std::string, std::string>>{{"first", "one"}, {"second", "two"}}));
}

TEST_F(CustomSounds, CancelledDialogAnswersNotProcessingAndSendsNothingOn) {
    // The rig expresses a cancel as an empty answer, which the service sees as an empty path.
    rig.cancel();
    import();
    // No waiting is needed: the reply is sent inside the signal call, and no conversion is
    // started.
    EXPECT_EQ(rig.frontEndPayloads(), std::vector<json>{json::parse(R"({"type":"addNewUserSound","object":{"processing":false}})")});
    EXPECT_TRUE(rig.bus.toAgents.empty());
}

// Refused sources are answered with the converter's result; the same file can be imported again after.
TEST_F(CustomSounds, RefusedSourcesAreAnsweredWithTheirResult) {
    // Makes a whole one-second file, then keeps its first `samples`. With "0s" that leaves a wave
    // file that has a header but no sound.
    const auto tone = [&](const std::string& name, const std::string& samples) {
        make({"sox", "-r", "8000", "-n", "-c", "1", "-b", "16", rig.file("whole-" + name).string(), "synth", "1",
              "sine", "440"});
        make({"sox", rig.file("whole-" + name).string(), rig.file(name).string(), "trim", "0", samples});
        return rig.file(name);
    };
    const auto longTone = rig.file("long.wav");
    // 3840001 samples at 8000 Hz last 480.000125 s, one sample past eight minutes.
    make({"sox", "-r", "8000", "-n", "-c", "1", "-b", "16", longTone.string(), "synth", "3840001s", "sine", "440"});
    // The extension fits the dialog's filter but the content is text, so the refusal has to come
    // from reading the file.
    mediatest::writeText(rig.file("words.mp3"), "not a sound\n");
    // The rows run in order against one service; the long file comes twice, so its second import
    // follows an earlier refusal of the same path.
    const struct {
        std::filesystem::path input;
        const char* code;
    } cases[] = {
        {longTone, "audioFileTooLong"},
        {tone("empty.wav", "0s"), "audioFileEmpty"},
        {rig.file("words.mp3"), "formatNotSupported"},
        {longTone, "audioFileTooLong"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.filename().string() + " " + c.code);
        rig.bus.toFrontEnd.clear();
        rig.choose(c.input);
        import();
        // The first message is the "processing" reply and the second the refusal, hence the index
        // 1 below.
        ASSERT_TRUE(waitForFrontEnd(2));
        const auto reply = rig.frontEndPayloads()[1];
        EXPECT_EQ(reply["type"], "addNewUserSound");
        EXPECT_EQ(reply["error"]["code"], c.code);
        // The service quotes the path itself. Adding plain quotes here gives the same text as long
        // as the path has no quote or backslash to escape.
        EXPECT_EQ(reply["error"]["description"],
                  std::string("Error importing: [") + c.code + "]\n\"" + c.input.string() + "\"");
    }
    EXPECT_TRUE(rig.bus.toAgents.empty());
    // A refused source must leave no output behind, not even a partial one.
    EXPECT_TRUE(std::filesystem::is_empty(rig.cache));
}

TEST_F(CustomSounds, ImportedFileIsUploadedByTheIdTheContentAgentGaveIt) {
    // Three signals but two messages: the one without an id is logged and dropped. The number and
    // the text must each arrive with their JSON type unchanged.
    emit rig.bus.uploadCustomSound(json{{"id", 42}, {"name", "tone"}});
    emit rig.bus.uploadCustomSound(json{{"name", "no id"}});
    emit rig.bus.uploadCustomSound(json{{"id", "sound-abc"}});
    ASSERT_EQ(rig.bus.toAgents.size(), 2u);
    EXPECT_EQ(rig.bus.toAgents[0].first, json::parse(R"({"type":"UploadCustomSound","object":{"resourceId":42}})"));
    EXPECT_EQ(rig.bus.toAgents[1].first,
              json::parse(R"({"type":"UploadCustomSound","object":{"resourceId":"sound-abc"}})"));
    EXPECT_EQ(rig.bus.toAgents[1].second, kCommands);
}

// Two images chosen, then saved: the one named moves to the cache folder under the sound's id, every
// temporary file of the user cache folder goes (other services' too), the content agent hears the icon.
TEST_F(CustomSounds, SavedImageBecomesTheSoundsIconAndTemporaryFilesGo) {
    // The two pictures are 300 x 200 and 100 x 400, one wide and one tall.
    const auto replies = rig.convertTwoPictures(&IAppActionHandler::addCustomSoundImageRequest);
    ASSERT_EQ(replies.size(), 2u);
    std::vector<std::string> ids;
    for (const auto& reply : replies) {
        EXPECT_EQ(reply["type"], "AddCustomSoundImage");
        ids.push_back(reply["object"]["tempImageId"].get<std::string>());
        EXPECT_TRUE(customtest::isTemporaryName(ids.back(), "tmp_")) << ids.back();
        // Both become 144 x 144, so the icon's size does not depend on the shape of the source.
        customtest::expectWebp(rig.userCache / (ids.back() + ".webp"), QSize(144, 144));
    }
    EXPECT_NE(ids[0], ids[1]);
    // The subfolder shows that the clean-up goes to any depth: "tmp_cover.webp" in it must go,
    // while the folder and "kept.webp" stay because their names lack "tmp_".
    std::filesystem::create_directories(rig.userCache / "collections");
    mediatest::writeText(rig.userCache / "collections" / "tmp_cover.webp", "another service's");
    mediatest::writeText(rig.userCache / "kept.webp", "not temporary");

    // The second picture is saved. The first was never chosen, so it must disappear with the other
    // temporary files instead of reaching the cache folder.
    emit rig.actions.updateCustomSoundRequest("", "sound-9", "New name", "New description", ids[1]);
    ASSERT_EQ(rig.bus.toAgents.size(), 1u);
    EXPECT_EQ(rig.bus.toAgents[0].first, json::parse(R"({"type":"UpdateCustomSound","object":{"resourceId":"sound-9",
        "name":"New name","description":"New description","icon":"sound-9.webp"}})"));
    customtest::expectWebp(rig.cache / "sound-9.webp", QSize(144, 144));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(rig.userCache))
        left.push_back(std::filesystem::relative(entry.path(), rig.userCache).string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"collections", "kept.webp"}));
    // Still the two image replies: a successful save is reported to the content agent and not to
    // the front end.
    EXPECT_EQ(rig.frontEndPayloads().size(), 2u);
}

TEST_F(CustomSounds, ImageDialogCancelAndUnreadablePictureAreAnswered) {
    // Answers are queued in the order of the requests: the first request is cancelled, the second
    // gets a text file with a picture's extension.
    rig.cancel();
    mediatest::writeText(rig.file("notes.png"), "no picture\n");
    rig.choose(rig.file("notes.png"));
    emit rig.actions.addCustomSoundImageRequest();
    emit rig.actions.addCustomSoundImageRequest();
    const auto replies = rig.frontEndPayloads();
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0], json::parse(R"({"type":"AddCustomSoundImage","object":{}})"));
    EXPECT_EQ(replies[1]["type"], "AddCustomSoundImage");
    // rfind with position 0 tests for a prefix; what follows the opening quote is left unchecked.
    EXPECT_EQ(replies[1]["error"]["description"].get<std::string>().rfind("ImageFileConversion:Error while reading input file: '", 0), 0u);
    EXPECT_EQ(rig.shown[0].caption, "Select an image file");
    EXPECT_EQ(rig.shown[0].filter, "Supported image files (*.jpg *.png *.webp *.gif)");
}

// Edits that cannot be saved are answered and change nothing; a cancel needs no id.
TEST_F(CustomSounds, EditsAreSavedOnlyForPlainIds) {
    // The row gives the error code, sound id and image id of the signal, then the whole expected
    // reply. In the first row the image exists but the sound id is missing, so it shows that the
    // id is checked before the image is moved. "tmp..x" shows that two dots are refused even
    // without a separator.
    const struct {
        const char* name;
        std::string code, id, tempImageId;
        json reply;
    } cases[] = {
        {"no id", "", "", "tmp_a", failure("Custom sound id not set")},
        {"id with a slash", "", "../sound", "", failure("Custom sound id '../sound' is not a plain file name")},
        {"id with a backslash", "", "a\\b", "", failure("Custom sound id 'a\\b' is not a plain file name")},
        {"image id climbing out", "", "sound-1", "../../outside",
         failure("Temporary image id '../../outside' is not a plain file name")},
        {"image id with dots", "", "sound-1", "tmp..x", failure("Temporary image id 'tmp..x' is not a plain file name")},
        {"cancel", "cancelledByUser", "", "", json::parse(R"({"type":"CancelUpdateCustomSound","object":{}})")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rig.bus.toFrontEnd.clear();
        std::filesystem::create_directories(rig.userCache);
        // Written anew for every row, because a row that cancels removes it.
        mediatest::writeText(rig.userCache / "tmp_a.webp", "temporary");
        emit rig.actions.updateCustomSoundRequest(c.code, c.id, "name", "description", c.tempImageId);
        EXPECT_EQ(rig.frontEndPayloads(), std::vector<json>{c.reply});
        EXPECT_TRUE(rig.bus.toAgents.empty());
        // The cancel alone removes the temporary file; a refused edit keeps it, so the user can
        // correct the edit and save the same picture.
        EXPECT_EQ(std::filesystem::exists(rig.userCache / "tmp_a.webp"), c.code != "cancelledByUser");
        // An image moved before a refusal would show up here.
        EXPECT_TRUE(std::filesystem::is_empty(rig.cache));
    }
}

TEST_F(CustomSounds, SaveWithoutImageSendsAnEmptyIcon) {
    emit rig.actions.updateCustomSoundRequest("", "sound-2", "n", "d", "");
    ASSERT_EQ(rig.bus.toAgents.size(), 1u);
    // No image id means the icon path stays empty, and it is sent as empty text rather than left
    // out.
    EXPECT_EQ(rig.bus.toAgents[0].first["object"]["icon"], "");
    EXPECT_TRUE(rig.bus.toFrontEnd.empty());
}

TEST_F(CustomSounds, DeletingRemovesEveryFileNamedWithTheIdAtAnyDepth) {
    std::filesystem::create_directories(rig.userCache / "deeper");
    // Two names contain "abc", one of them in a subfolder and with other letters around it;
    // "other.ogg" does not and must survive.
    for (const auto* name : {"abc.ogg", "deeper/xabcx.webp", "other.ogg"})
        mediatest::writeText(rig.userCache / name, "x");
    // The order matters: the second row repeats the first id and expects an error because the
    // first row has already removed its files.
    const struct {
        const char* name;
        std::string id;
        json reply;
    } cases[] = {
        {"found", "abc", json::parse(R"({"type":"DeleteCustomSound","object":{}})")},
        {"found no more", "abc", failure("Error while deleting custom sound: could not find sound with id: 'abc'", "DeleteCustomSound")},
        {"no id", "", failure("Error while deleting custom sound: id not set", "DeleteCustomSound")},
        {"climbing out", "../data", failure("Error while deleting custom sound: Custom sound id '../data' is not a plain file name", "DeleteCustomSound")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rig.bus.toFrontEnd.clear();
        emit rig.actions.deleteCustomSoundRequest(c.id);
        EXPECT_EQ(rig.frontEndPayloads(), std::vector<json>{c.reply});
    }
    EXPECT_TRUE(std::filesystem::exists(rig.userCache / "other.ogg"));
    EXPECT_FALSE(std::filesystem::exists(rig.userCache / "deeper" / "xabcx.webp"));
    // The parent of both cache folders must still stand after the refused "../data".
    EXPECT_TRUE(std::filesystem::exists(rig.scratch.path() / "data"));
}

TEST_F(CustomSounds, DeletingAlsoRemovesThePictureASaveKeptInTheCacheFolder) {
    std::filesystem::create_directories(rig.userCache);
    std::filesystem::create_directories(rig.cache);
    mediatest::writeText(rig.userCache / "tmp_picture.webp", "picture");
    // Its name does not contain the sound's id, so the deletion below must not touch it.
    mediatest::writeText(rig.cache / "0123abcd.ogg", "the sound's audio, named by its checksum");
    emit rig.actions.updateCustomSoundRequest("", "sound-9", "n", "d", "tmp_picture");
    // Makes sure the save did move the picture; otherwise its absence at the end would prove
    // nothing.
    ASSERT_TRUE(std::filesystem::exists(rig.cache / "sound-9.webp"));
    rig.bus.toFrontEnd.clear();
    // The user cache folder holds nothing named with the id by now, so the success reply depends
    // on the search of the cache folder.
    emit rig.actions.deleteCustomSoundRequest("sound-9");
    EXPECT_EQ(rig.frontEndPayloads(), std::vector<json>{json::parse(R"({"type":"DeleteCustomSound","object":{}})")});
    EXPECT_FALSE(std::filesystem::exists(rig.cache / "sound-9.webp"));
    EXPECT_TRUE(std::filesystem::exists(rig.cache / "0123abcd.ogg"));
}

}  // namespace custom_sounds_test
}  // namespace kestrane

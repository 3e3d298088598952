/*
 * Checks a node that loads another voice document and runs it in place as a sub-graph. The fixture
 * builds a voice whose root is that loader node, with an engine that serves package entries from a
 * map and records each request. A name the map lacks is looked for in a scratch content folder on
 * disk, where documents are stored differently. A load that fails leaves the node without a
 * sub-graph, passing audio unchanged, so most tests check the sub-graph pointer together with the
 * log. Each build destroys the graph of the one before, and with it the node that call returned.
 */
#include "kestrane/testing/Base64Text.hpp"
#include "kestrane/testing/EngineLogCapture.hpp"
#include "kestrane/testing/ScratchFolder.hpp"
#include "kestrane/voices/ProtectedContentCipher.hpp"
#include "kestrane/voices/VAudioNodeXMLLoader.hpp"
#include "kestrane/voices/VoiceDocument.hpp"
#include "kestrane/voices/XMLLoaderAttribute.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace sub_voice_loader_test {

using kestrane::core::AudioBuffer;
using kestrane::core::AudioEffectLoader;
using kestrane::core::AudioGraph;
using kestrane::core::EngineEnvironment;
using kestrane::core::VoicePackageList;
using kestrane::core::nodes::VAudioNodeXMLLoader;
using kestrane::core::nodes::XMLLoaderAttribute;

// The engine as the loader node sees it: a content folder and the entries of the package being loaded.
class PackageEngine : public kestrane::core::EngineServices {
public:
    explicit PackageEngine(std::filesystem::path folder) : folder_(std::move(folder)) {}
    std::filesystem::path getContentPath() const override { return folder_; }
    // Records the request before the lookup, so names that are not in the package count as well.
    // An empty view means there is no such entry. The view points into the map's string and holds
    // until that entry is changed or removed.
    std::string_view readPackageFile(std::string_view name, std::uint64_t) override {
        asked.emplace_back(name);
        // find is used because operator[] would add an empty entry for each missing name.
        const auto entry = package.find(std::string(name));
        return entry == package.end() ? std::string_view() : std::string_view(entry->second);
    }
    kestrane::core::PendingSlotQueue& getSlotReleaseQueue() override { return queue_; }
    void callExternalProcessor(float*, std::size_t, int) override {}
    // Agrees with the block size given in build and the block length used by gainOf.
    std::size_t getBlockSize() const override { return 256; }
    void requestBlockSize(std::size_t) override {}

    // Entry name to document text; tests fill it before calling build.
    std::map<std::string, std::string> package;
    // Every name requested, in order and with repeats. The tests on load limits use its size as
    // the number of loads attempted.
    std::vector<std::string> asked;

private:
    std::filesystem::path folder_;
    kestrane::core::PendingSlotQueue queue_;
};

// A sub-voice with two exposed parameters; "Gain" drives its volume.
constexpr const char* gainPart = R"({"voice": {
  "parameters": {"items": [
    {"type": "FAudioParameter", "attributes": {"ID": "Gain", "input": 1, "min": 0, "max": 4, "exposed": 1}},
    {"type": "FAudioParameter", "attributes": {"ID": "Input", "input": 1, "min": 0, "max": 4, "exposed": 1}}
  ]},
  "graph": {"items": [{"type": "FAudioNodeVolume", "attributes": {"volume": "Gain"}}]}
}})";

// Writes a voice whose single graph item is a loader node. Both arguments are pasted in as they
// are: attributes as JSON members without the outer braces, such as "file": "gain.json", and
// children as comma-separated objects.
std::string loaderVoice(const std::string& loaderAttributes, const std::string& children = "") {
    return R"({"voice": {"graph": {"items": [{"type": "VAudioNodeXMLLoader", "attributes": {)" + loaderAttributes +
           R"(}, "items": [)" + children + "]}]}}}";
}

// Owns the folder, the engine and the voice under test, and offers helpers to write files and
// measure the gain a node applies.
class SubVoiceLoader : public testing::Test {
protected:
    // Builds a voice with the engine and answers its root, the loader node.
    VAudioNodeXMLLoader& build(const std::string& voice) {
        // Replaces the previous graph, so a reference returned by an earlier build must not be
        // used after this.
        graph_ = std::make_unique<AudioGraph>();
        VoicePackageList packages;
        const EngineEnvironment environment{44100.0f, 256, &engine, folder.path()};
        kestrane::core::parseVoiceXml(makeVoiceLoadContext(packages, loader_, environment), *graph_, "voice", voice,
                                      false, "");
        // A missing root also ends up as null here, so the check below covers both cases.
        auto* node = dynamic_cast<VAudioNodeXMLLoader*>(graph_->getRoot());
        if (node == nullptr) {
            // Thrown because the function returns a reference and has none to give; GoogleTest's
            // ASSERT macros work only in functions returning void.
            throw std::logic_error("the root is no loader node");
        }
        return *node;
    }

    // Creates missing parent folders, so the name may contain subfolders. The temporary stream
    // closes at the end of its statement, which makes the file complete before a node can read it.
    // Binary mode keeps the bytes as given.
    void writeFile(const std::string& name, const std::string& text) const {
        std::filesystem::create_directories(std::filesystem::path(folder.file(name)).parent_path());
        std::ofstream(folder.file(name), std::ios::binary) << text;
    }

    // Gain the loader applies to a steady mono block.
    static float gainOf(VAudioNodeXMLLoader& node) {
        // Plays 256 equal samples through the node and compares the last one with the input: 0.1
        // out for 0.2 in is a gain of 0.5. Using the last sample keeps a possible ramp at the
        // start of the block out of the result.
        std::vector<float> block(256, 0.2f);
        node.processMono(block.data(), block.size());
        return block.back() / 0.2f;
    }

    ScratchFolder folder;
    // Must follow folder, whose path it takes, and precede loader_ and graph_: members are
    // destroyed in reverse order, so the graph goes before the engine its nodes were built with.
    PackageEngine engine{folder.path()};
    EngineLogCapture log;

private:
    AudioEffectLoader loader_;
    std::unique_ptr<AudioGraph> graph_;
};

// The sub-voice's exposed parameters take ids from 200 in document order, Gain 200 and Input 201,
// beside the loader's own ids such as 0 for file. Unknown names give -1, while setting the unused
// id 202 throws.
TEST_F(SubVoiceLoader, APackagedSubVoiceRunsInPlaceAndExposesItsParametersFrom200) {
    engine.package["parts/gain.json"] = gainPart;
    VAudioNodeXMLLoader& node = build(loaderVoice(R"("file": "parts/gain.json")"));
    ASSERT_NE(node.getSubGraph(), nullptr);
    EXPECT_EQ(engine.asked.front(), "parts/gain.json") << "asked by the name relative to the package";
    EXPECT_EQ(node.getParameterId("Gain"), 200);
    EXPECT_EQ(node.getParameterId("Input"), 201);
    EXPECT_EQ(node.getParameterId("file"), 0);
    EXPECT_EQ(node.getParameterId("unknown"), -1);
    EXPECT_NEAR(gainOf(node), 1.0f, 1e-3f);
    EXPECT_EQ(node.setParameter(200, 0.5f), 200);
    EXPECT_NEAR(gainOf(node), 0.5f, 1e-3f);
    // The loader's own input id reaches the exposed parameter of the sub-voice that is called
    // Input.
    EXPECT_EQ(node.setParameter(VAudioNodeXMLLoader::inputId, 3.0f), VAudioNodeXMLLoader::inputId);
    EXPECT_FLOAT_EQ(node.getSubGraph()->getExposedParameterValue("Input"), 3.0f);
    EXPECT_THROW(node.setParameter(202, 1.0f), std::out_of_range);
}

// An attribute child passes its value to the sub-voice parameter named by target, but not the
// value it was built with: Gain stays at 1 despite the 0.6 in the document, and follows once the
// value is set to 2.5 on the adopted child.
TEST_F(SubVoiceLoader, AttributeChildrenForwardValuesOnceAdopted) {
    engine.package["gain.json"] = gainPart;
    VAudioNodeXMLLoader& node =
        build(loaderVoice(R"("file": "gain.json")",
                          R"({"type": "XMLLoaderAttribute", "attributes": {"target": "Gain", "value": 0.6}},
                                                     {"type": "FAudioNodeVolume", "attributes": {"volume": 0}},
                                                     {"type": "XMLLoaderAttribute", "attributes": {"target": "Nothing"}})"));
    ASSERT_EQ(node.getChildCount(), 2u) << "children of other types are dropped";
    auto& attribute = dynamic_cast<XMLLoaderAttribute&>(*node.getChildren()[0]);
    EXPECT_FLOAT_EQ(attribute.getValue(), 0.6f);
    EXPECT_FLOAT_EQ(node.getSubGraph()->getExposedParameterValue("Gain"), 1.0f)
        << "stored before adoption, not forwarded";

    EXPECT_EQ(attribute.setParameter(XMLLoaderAttribute::valueId, 2.5f), XMLLoaderAttribute::valueId);
    EXPECT_FLOAT_EQ(node.getSubGraph()->getExposedParameterValue("Gain"), 2.5f);
    EXPECT_NEAR(gainOf(node), 2.5f, 1e-3f);

    auto& unknown = dynamic_cast<XMLLoaderAttribute&>(*node.getChildren()[1]);
    // A target the sub-voice does not expose is reported in the log instead of throwing.
    unknown.setParameter(XMLLoaderAttribute::valueId, 1.0f);
    // The message is queued, so it has to be flushed before the capture can show it.
    kestrane::core::EngineLog::flushQueued();
    EXPECT_TRUE(log.anyContains("[Nothing]"));
}

// Package entries hold plain documents, whereas files in the content folder are encoded twice. A
// file encoded once is refused, which shows that the loader does not guess the number of layers.
TEST_F(SubVoiceLoader, FilesOnDiskHoldTheirDocumentBase64EncodedTwice) {
    writeFile("twice.json", base64(base64(gainPart)));
    writeFile("once.json", base64(gainPart));
    EXPECT_NE(build(loaderVoice(R"("file": "twice.json")")).getSubGraph(), nullptr);
    VAudioNodeXMLLoader& once = build(loaderVoice(R"("file": "once.json")"));
    EXPECT_EQ(once.getSubGraph(), nullptr);
    EXPECT_TRUE(log.anyContains("XMLLoader: failed to load file \"once.json\". Reason: "));
    EXPECT_NEAR(gainOf(once), 1.0f, 1e-6f) << "without a sub-voice blocks pass unchanged";
    EXPECT_EQ(once.getParameterId("Gain"), -1);
}

// Setting the file name that is already loaded keeps the sub-graph. After a failed load the same
// name is tried again, so a file that appears later can still be picked up.
TEST_F(SubVoiceLoader, TheSameFileLoadsOnceAndAFailedLoadIsRetried) {
    VAudioNodeXMLLoader& node = build(loaderVoice(R"("file": "later.json")"));
    EXPECT_EQ(node.getSubGraph(), nullptr) << "no such file yet";
    // The name is unchanged since the failed attempt; only the file's existence differs.
    writeFile("later.json", base64(base64(gainPart)));
    node.setParameterString(VAudioNodeXMLLoader::fileNameId, "later.json");
    const AudioGraph* loaded = node.getSubGraph();
    ASSERT_NE(loaded, nullptr);
    node.setParameterString(VAudioNodeXMLLoader::fileNameId, "later.json");
    EXPECT_EQ(node.getSubGraph(), loaded);
}

// One combination of keys and content. An empty keyUuid means the attribute is left out of the
// voice altogether.
struct KeyCase {
    const char* name;
    const char* keyUuid;  // as the description gives it, with its prefix
    const char* keyId;
    bool enciphered;
    bool loads;
    const char* logged;  // part of a logged line, or empty
};

// Enciphered content loads only if both halves of the key match, and one wrong half is enough to
// refuse it. A key id without a uuid is reported, and plain content then still loads.
TEST_F(SubVoiceLoader, ProtectedSubVoicesNeedTheirKeyPairAndTheKeysAreNeverLogged) {
    // The bare uuid, without the prefix the descriptions carry. The right pair loads, so the node
    // must drop the prefix before using the key.
    const std::string uuid = "6f1c2a8e-3b7d-4e21-9c55-0d4e8f7a1b2c";
    const std::string id = "k-20261217";
    const std::vector<KeyCase> cases = {
        {"right pair", "pfx-6f1c2a8e-3b7d-4e21-9c55-0d4e8f7a1b2c", "k-20261217", true, true, ""},
        {"wrong id", "pfx-6f1c2a8e-3b7d-4e21-9c55-0d4e8f7a1b2c", "k-20261218", true, false, "failed to load file"},
        {"wrong uuid", "pfx-00000000-3b7d-4e21-9c55-0d4e8f7a1b2c", "k-20261217", true, false, "failed to load file"},
        {"id alone, plain content", "", "k-20261217", false, true, "keyUuid is empty"},
    };
    for (const KeyCase& key : cases) {
        SCOPED_TRACE(key.name);
        // The decipher function also produces the enciphered text: applying it to plain content
        // with a key pair gives what the same pair turns back.
        engine.package["secret.json"] =
            key.enciphered ? kestrane::core::decipherProtectedContent(uuid, id, gainPart) : gainPart;
        std::string attributes = std::string(R"("keyId": ")") + key.keyId + "\", \"file\": \"secret.json\"";
        if (*key.keyUuid != '\0') {
            attributes += std::string(R"(, "keyUuid": ")") + key.keyUuid + "\"";
        }
        EXPECT_EQ(build(loaderVoice(attributes)).getSubGraph() != nullptr, key.loads);
        if (*key.logged != '\0') {
            EXPECT_TRUE(log.anyContains(key.logged));
        }
    }
    // Searches the log of all cases together. The fragments are shared by the right and the wrong
    // keys, so a line that shows either would be found.
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find("3b7d"), std::string::npos) << line;
        EXPECT_EQ(line.find("k-2026"), std::string::npos) << line;
    }
}

// These errors throw out of the constructor, unlike a file that cannot be loaded, which leaves a
// working node without a sub-voice. The node is constructed directly so that the exception reaches
// the test.
TEST_F(SubVoiceLoader, KeyUuidsShorterThanTheirPrefixAndMissingReferencesAbortTheNode) {
    kestrane::core::nodes::NodeConstructorContext context;
    context.attributes.push_back({kestrane::core::nodes::AttributeEntry::Value, "keyUuid",
                                  kestrane::core::nodes::AttributeValueVariant(std::string("abc"))});
    EXPECT_THROW(VAudioNodeXMLLoader{context}, std::out_of_range);

    AudioGraph graph;
    // The reference below is looked up by name in a graph; this one is empty, so Missing cannot be
    // found.
    context.graph = &graph;
    context.attributes = {{kestrane::core::nodes::AttributeEntry::Reference, "file",
                           kestrane::core::nodes::AttributeValueVariant(std::string("Missing"))}};
    // Caught by hand because the message is checked as well as the type.
    try {
        VAudioNodeXMLLoader node(context);
        ADD_FAILURE() << "built without its referenced parameter";
    } catch (const std::runtime_error& refused) {
        EXPECT_STREQ(refused.what(), "XMLLoader: in parameter file, parameter reference Missing doesn't exist");
    }
}

TEST_F(SubVoiceLoader, NamesOutsideTheContentFolderAreRefused) {
    // A loadable file lies inside the folder, so a loader that merely dropped the leading dots
    // would find it and fail the test.
    writeFile("inside.json", base64(base64(gainPart)));
    // The last literal holds two backslashes, which JSON reads as one, so the loader sees a single
    // backslash after the dots.
    for (const char* name : {"../inside.json", "/etc/passwd", "sub/../../inside.json", "..\\\\inside.json"}) {
        SCOPED_TRACE(name);
        // For the names written with slashes the package does have content, so the refusal has to
        // come from the name and not from a missing entry.
        engine.package[name] = gainPart;
        EXPECT_EQ(build(loaderVoice(std::string(R"("file": ")") + name + "\"")).getSubGraph(), nullptr);
    }
    EXPECT_TRUE(log.anyContains("XMLLoader: failed to load file \"../inside.json\". Reason: "));
}

// The header names a related voice that exists nowhere, and the sub-voice must load regardless. In
// the second part the outer loader gets its sub-graph, and the loader inside self.json is the one
// that is stopped.
TEST_F(SubVoiceLoader, ASubVoiceLoadsNoRelatedVoicesAndOneThatNamesItselfStops) {
    engine.package["with-header.xml"] =
        R"(<?xml version="1.0"?><VoicePackage><Header><RelatedVoice direction="up" file="absent.xml"/></Header>)"
        R"(<Voice><Graph><FAudioNodeVolume volume="0.5"/></Graph></Voice></VoicePackage>)";
    VAudioNodeXMLLoader& node = build(loaderVoice(R"("file": "with-header.xml")"));
    ASSERT_NE(node.getSubGraph(), nullptr);
    EXPECT_NEAR(gainOf(node), 0.5f, 1e-3f);

    engine.package["self.json"] = loaderVoice(R"("file": "self.json")");
    VAudioNodeXMLLoader& self = build(loaderVoice(R"("file": "self.json")"));
    EXPECT_NE(self.getSubGraph(), nullptr);
    EXPECT_TRUE(log.anyContains("loads itself"));
}

// A voice whose sub-voices name each other several times over: the loads stop at the voice's limit
// (cycles at once, distinct files at the total count, long chains at the depth), however the documents
// multiply them.
TEST_F(SubVoiceLoader, SubVoiceLoadsAreBoundedPerVoiceWhateverTheDocumentsMultiply) {
    // Makes a voice with count loader nodes side by side in one container, all naming the same
    // file, so that each level multiplies the loads of the next by count.
    const auto severalLoaders = [](const std::string& file, int count) {
        std::string items;
        for (int i = 0; i < count; ++i) {
            items += std::string(i == 0 ? "" : ",") + R"({"type": "VAudioNodeXMLLoader", "attributes": {"file": ")" +
                     file + "\"}}";
        }
        return R"({"voice": {"graph": {"items": [{"type": "FAudioNodeTube", "items": [)" + items + "]}]}}}";
    };
    // mostLoads is the upper bound on package requests for the whole voice, and logged is part of
    // the line that reports the stop.
    struct Case {
        const char* what;
        std::map<std::string, std::string> package;
        const char* logged;
        std::size_t mostLoads;
    };
    // In the first case self.json is requested once and its three loaders are stopped. In the
    // second a.json is requested once and b.json twice, making 3, before b's loaders name a again.
    // The third would need 1 + 3 + 9 + 27 + 81 + 243 = 364 loads; its six levels stay within the
    // depth limit, so the total count is what stops it.
    const Case cases[] = {
        {"itself three times", {{"self.json", severalLoaders("self.json", 3)}}, "loads itself", 1},
        {"through another",
         {{"a.json", severalLoaders("b.json", 2)}, {"b.json", severalLoaders("a.json", 2)}},
         "loads itself",
         3},
        {"three of the next, five deep",
         {{"l0.json", severalLoaders("l1.json", 3)},
          {"l1.json", severalLoaders("l2.json", 3)},
          {"l2.json", severalLoaders("l3.json", 3)},
          {"l3.json", severalLoaders("l4.json", 3)},
          {"l4.json", severalLoaders("l5.json", 3)},
          {"l5.json", gainPart}},
         "more than 32 sub-voices",
         VAudioNodeXMLLoader::maxLoadsPerVoice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine.package = c.package;
        // Requests from the previous case would otherwise count towards this one.
        engine.asked.clear();
        // The map is sorted by name, so its first key is the intended entry point: self.json,
        // a.json or l0.json.
        const std::string first = c.package.begin()->first;
        VAudioNodeXMLLoader& node = build(loaderVoice(R"("file": ")" + first + "\""));
        EXPECT_NE(node.getSubGraph(), nullptr);
        EXPECT_LE(engine.asked.size(), c.mostLoads);
        EXPECT_TRUE(log.anyContains(c.logged));
    }

    std::map<std::string, std::string> chain;
    // Twelve files each name the next one, and the last names c12.json, which does not exist. The
    // depth limit of 8 has to stop the chain well before that gap.
    for (int level = 0; level < 12; ++level) {
        chain["c" + std::to_string(level) + ".json"] = severalLoaders("c" + std::to_string(level + 1) + ".json", 1);
    }
    engine.package = chain;
    engine.asked.clear();
    EXPECT_NE(build(loaderVoice(R"("file": "c0.json")")).getSubGraph(), nullptr);
    // The requests are c0.json to c7.json; the ninth is refused before the package is asked.
    EXPECT_EQ(engine.asked.size(), static_cast<std::size_t>(VAudioNodeXMLLoader::maxNesting));
    EXPECT_TRUE(log.anyContains("nest deeper than 8"));
}

// A sub-voice file on disk is bounded before it is read: one larger than a document can be is refused
// from its size, and one that is no regular file (a FIFO without a writer) is refused at once.
TEST_F(SubVoiceLoader, AFileOnDiskIsRefusedFromItsSizeOrKindBeforeAnythingIsRead) {
    const std::filesystem::path huge = folder.path() / "huge.json";
    // Creates the file empty, because resize_file needs one that exists.
    std::ofstream(huge).close();
    std::filesystem::resize_file(huge, 1ull << 30);  // sparse: takes no room on disk
    EXPECT_EQ(build(loaderVoice(R"("file": "huge.json")")).getSubGraph(), nullptr);
    // 1073741824 is the 1 << 30 set above, so the message reports the size found on disk.
    EXPECT_TRUE(log.anyContains("is too large: 1073741824 bytes, more than the limit of 29826168"));

    // Opening a FIFO for reading normally blocks until a writer appears, so a loader that opened
    // the file before checking its kind would hang here.
    ASSERT_EQ(::mkfifo(folder.file("pipe.json").c_str(), 0600), 0);
    EXPECT_EQ(build(loaderVoice(R"("file": "pipe.json")")).getSubGraph(), nullptr);
    EXPECT_TRUE(log.anyContains("is not a regular file"));
}

}  // namespace sub_voice_loader_test

/*
 * An audio thread borrows the loader's graph, block by block, while control threads set values,
 * queue edits and swap in whole new graphs. The hand-over pair of take and return decides who may
 * touch the graph: a take that yields null means the block is skipped. Edits wait in queues until
 * a thread that has the graph applies them. The tests stop and join the audio thread before they
 * look inside the graph, since that look does not go through the hand-over.
 */
#include "LoaderTestNodes.hpp"
#include "kestrane/core/Exceptions.hpp"
#include "kestrane/voices/VoiceDocument.hpp"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using kestrane::core::AudioBuffer;
using kestrane::core::AudioEffectLoader;
using kestrane::core::AudioGraph;
using kestrane::core::EngineEnvironment;
using kestrane::core::VoicePackageList;

// "@Level" ties the gain of node a to the exposed parameter, so the tests have a value to set by
// name and a child of the root to swap.
constexpr const char* voice = R"({"voice": {
  "parameters": {"items": [{"type": "FAudioParameter", "attributes": {"ID": "Level", "input": 0.5, "exposed": 1}}]},
  "graph": {"items": [{"type": "FAudioNodeTube", "attributes": {"ID": "root"}, "items": [
    {"type": "ProbeNode", "attributes": {"ID": "a", "gain": "@Level"}}]}]}}})";

// The graph is complete before a caller hands it to the loader, so the audio thread does not meet
// a half-built one.
std::unique_ptr<AudioGraph> buildVoice(AudioEffectLoader& loader, const EngineEnvironment& environment) {
    auto graph = std::make_unique<AudioGraph>();
    VoicePackageList packages;
    parseVoiceXml(makeVoiceLoadContext(packages, loader, environment), *graph, {}, voice, false, "");
    return graph;
}

// One block as the audio processor runs it: borrow the graph, apply edits, apply values, tick, commit,
// process, give back.
void runBlock(AudioEffectLoader& loader, const EngineEnvironment& environment, std::vector<float>& samples) {
    // Null when there is no graph to be had, for instance while another thread holds it; the
    // samples then stay as they are.
    AudioGraph* graph = loader.takeHandOverGraph();
    if (graph) {
        // Edits go in first, so the values and the processing of this same block already work on
        // the edited graph.
        loader.updateCommands(graph, environment);
        graph->applyParameterCommands();
        graph->tickParameters(static_cast<std::uint32_t>(samples.size()));
        graph->commitParameters();
        AudioBuffer buffer;
        buffer.channelCount = 1;
        buffer.frameCount = static_cast<std::uint32_t>(samples.size());
        buffer.channels[0] = samples.data();
        graph->process(buffer);
    }
    // Reached with null too, after a take that got nothing.
    loader.returnHandOverGraph(graph);
}

TEST(LiveEditConcurrency, ReplaceWaitsUntilTheAudioThreadGivesTheGraphBack) {
    const EngineEnvironment environment{44100.0f, 256, nullptr, "/content"};
    auto loader = makeProbeLoader();
    loader->replaceGraph(buildVoice(*loader, environment));

    std::atomic<bool> holding{false};
    std::atomic<bool> givenBack{false};
    std::thread audio([&] {
        AudioGraph* graph = loader->takeHandOverGraph();
        holding = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Set before the graph goes back: set afterwards, the replacement could return and read
        // the flag while it is still false.
        givenBack = true;
        loader->returnHandOverGraph(graph);
    });
    // Without this wait the replacement could run before the audio thread has taken the graph, and
    // there would be nothing to wait for.
    while (!holding) {
        std::this_thread::yield();
    }
    auto previous = loader->replaceGraph(buildVoice(*loader, environment));
    EXPECT_TRUE(givenBack);
    EXPECT_NE(previous, nullptr);
    audio.join();
}

TEST(LiveEditConcurrency, ValuesEditsAndReplacementsWhileTheAudioThreadRuns) {
    const EngineEnvironment environment{44100.0f, 256, nullptr, "/content"};
    auto loader = makeProbeLoader();
    loader->replaceGraph(buildVoice(*loader, environment));
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<float> samples(256, 0.1f);
        while (!done) {
            runBlock(*loader, environment, samples);
        }
    });
    int refused = 0;
    for (int round = 0; round < 300; ++round) {
        // Cycles through 0.0 to 0.9: round 37 sets 0.7.
        loader->setParameterValue("Level", static_cast<float>(round % 10) / 10.0f);
        try {
            loader->updateAudioEngine(environment);
        } catch (const kestrane::exceptions::AudioGraphException&) {
            ++refused;  // the audio thread held the graph at that moment
        }
        // Rounds 0, 50 and so on to 250, six replacements. The old graph is destroyed on this
        // thread at the end of the block, while the audio thread runs on.
        if (round % 50 == 0) {
            auto previous = loader->replaceGraph(buildVoice(*loader, environment));
            EXPECT_NE(previous, nullptr);
        }
    }
    done = true;
    audio.join();
    loader->clearGraph();
    EXPECT_EQ(loader->getCurrentGraph(), nullptr);
    // The count depends on timing, so it is recorded and not checked.
    RecordProperty("refusedUpdates", refused);
}

TEST(LiveEditConcurrency, StructureEditsAreAppliedByWhicheverThreadHoldsTheGraph) {
    const EngineEnvironment environment{44100.0f, 256, nullptr, "/content"};
    auto loader = makeProbeLoader();
    loader->replaceGraph(buildVoice(*loader, environment));
    // Stays valid throughout, because this test does not replace the graph.
    AudioGraph* graph = loader->getCurrentGraph();
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<float> samples(256, 0.1f);
        while (!done) {
            runBlock(*loader, environment, samples);
        }
    });
    const auto push = [&](std::int32_t kind, const std::string& name) {
        kestrane::core::NodeOperation operation;
        operation.kind = kind;
        // A creation names the parent that receives the node, whose own name is the ID in the
        // description; a removal names the node itself.
        operation.name = kind == kestrane::core::NodeOperation::Create ? "root" : name;
        operation.placement = kestrane::core::NodeOperation::LastChild;
        operation.description = nlohmann::json{{"type", "ProbeNode"}, {"attributes", {{"ID", name}}}};
        EXPECT_TRUE(loader->queueNodeOperation(std::move(operation), environment));
    };
    for (int i = 0; i < 200; ++i) {
        // Node operations and swaps travel in separate queues: the edits of one step are queued while
        // this thread holds the graph, so no drain sees a swap without the creation it refers to.
        AudioGraph* held = nullptr;
        // While this thread holds the graph, the audio thread's take fails and it skips its
        // blocks.
        while (!(held = loader->takeHandOverGraph())) {
            std::this_thread::yield();
        }
        // From [a], step 0 gives [a, n0]. Step 1 adds n1, removes n0 and swaps, leaving [n1, a];
        // step 3 leaves [n1, n3, a]. After 200 steps there are 100 odd nodes and a.
        push(kestrane::core::NodeOperation::Create, "n" + std::to_string(i));
        if (i % 2 == 1) {
            push(kestrane::core::NodeOperation::Remove, "n" + std::to_string(i - 1));
            graph->pushSwapOperation({"a", "n" + std::to_string(i)});
        }
        // Given back before the update below, which throws while the graph is held.
        loader->returnHandOverGraph(held);
        try {
            loader->updateAudioEngine(environment);
        } catch (const kestrane::exceptions::AudioGraphException&) {}
        // A refused update is no failure: the edits stay queued for the audio thread or a later
        // update.
        std::this_thread::yield();
    }
    done = true;
    audio.join();
    // Applies what is still queued. Nobody else holds the graph now, so a throw here would be a
    // real failure.
    loader->updateAudioEngine(environment);
    std::vector<std::string> names;
    for (const auto& child :
         dynamic_cast<kestrane::core::nodes::FAudioNodeWithChildren&>(*graph->getRoot()).getChildren()) {
        names.push_back(child->getName());
    }
    // Every even node was removed again; each swap moved "a" one odd node further along.
    ASSERT_EQ(names.size(), 101u);
    EXPECT_EQ(names.front(), "n1");
    EXPECT_EQ(names.back(), "a");
}

// One control thread sets values while another replaces the graph and drops the old one at once: value
// setting must never touch a graph that is gone.
TEST(LiveEditConcurrency, ValuesFromOneThreadWhileAnotherReplacesTheGraph) {
    const EngineEnvironment environment{44100.0f, 256, nullptr, "/content"};
    auto loader = makeProbeLoader();
    loader->replaceGraph(buildVoice(*loader, environment));
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<float> samples(256, 0.1f);
        while (!done) {
            runBlock(*loader, environment, samples);
        }
    });
    std::thread values([&] {
        for (int i = 0; !done; ++i) {
            loader->setParameterValue("Level", static_cast<float>(i % 10) / 10.0f);
            // Each replacement exposes Level as well, so a gap between the old graph and the new
            // one would show here as false.
            EXPECT_TRUE(loader->isExposedParameter("Level"));
        }
    });
    for (int round = 0; round < 200; ++round) {
        loader->replaceGraph(buildVoice(*loader, environment)).reset();
    }
    done = true;
    values.join();
    audio.join();
}

// A probe that notes which thread destroys it, by name.
class DestructionProbe : public ProbeNode {
public:
    using ProbeNode::ProbeNode;
    ~DestructionProbe() override {
        // Nodes can be destroyed on different threads, and the map is shared by all of them.
        const std::lock_guard lock(mutex);
        destroyedOn[getName()] = std::this_thread::get_id();
    }
    std::string_view getTypeName() const override { return "DestructionProbe"; }

    static std::optional<std::thread::id> destroyerOf(const std::string& name) {
        const std::lock_guard lock(mutex);
        const auto found = destroyedOn.find(name);
        // Empty means that no node of this name has been destroyed yet.
        return found != destroyedOn.end() ? std::optional(found->second) : std::nullopt;
    }

private:
    static inline std::mutex mutex;
    static inline std::map<std::string, std::thread::id> destroyedOn;
};

class DestructionProbeFactory : public ProbeNodeFactory {
public:
    DestructionProbeFactory() {
        // Adds to the types that the base class's constructor has already registered.
        registerType("DestructionProbe",
                     [](kestrane::core::nodes::NodeConstructorContext context)
                         -> std::unique_ptr<kestrane::core::nodes::FAudioNode> {
                         return std::make_unique<DestructionProbe>(context);
                     });
    }
};

// The audio thread takes a removed node out of the graph and unlinks it; a control thread destroys it
// later. A subtree with a node that must go with its graph (a pitch tracker withdraws its published
// record) is destroyed where it is removed.
TEST(LiveEditConcurrency, RemovedNodesAreDestroyedByAControlThread) {
    const EngineEnvironment environment{44100.0f, 256, nullptr, "/content"};
    AudioEffectLoader loader(std::make_unique<DestructionProbeFactory>(),
                             std::make_unique<kestrane::core::parameters::ParameterFactory>());
    auto built = std::make_unique<AudioGraph>();
    VoicePackageList packages;
    parseVoiceXml(makeVoiceLoadContext(packages, loader, environment), *built, {}, R"({"voice": {
      "parameters": {"items": [{"type": "FAudioParameter", "attributes": {"ID": "Level", "input": 0.5}},
                               {"type": "FAudioParameter", "attributes": {"ID": "OnlyB"}}]},
      "graph": {"items": [{"type": "FAudioNodeTube", "attributes": {"ID": "root"}, "items": [
        {"type": "ProbeNode", "attributes": {"ID": "a", "gain": "@Level"}},
        {"type": "DestructionProbe", "attributes": {"ID": "b", "gain": "@OnlyB"}},
        {"type": "FAudioNodeTube", "attributes": {"ID": "c"}, "items": [
          {"type": "DestructionProbe", "attributes": {"ID": "c1"}},
          {"type": "VAudioNodeFundamentalFrequency", "attributes": {"index": 1}}]}]}]}}})",
                  false, "");
    // Kept before the move; the loader owns the graph from then on.
    AudioGraph* graph = built.get();
    loader.replaceGraph(std::move(built));
    for (const char* name : {"b", "c"}) {
        kestrane::core::NodeOperation remove;
        remove.kind = kestrane::core::NodeOperation::Remove;
        remove.name = name;
        ASSERT_TRUE(loader.queueNodeOperation(std::move(remove), environment));
    }

    // Written by the audio thread and read after the join, so it needs no lock.
    std::thread::id audioThread;
    std::thread audio([&] {
        audioThread = std::this_thread::get_id();
        std::vector<float> samples(256, 0.1f);
        // A single block is enough: both removals were queued before the thread started.
        runBlock(loader, environment, samples);
    });
    audio.join();
    EXPECT_EQ(dynamic_cast<kestrane::core::nodes::FAudioNodeWithChildren&>(*graph->getRoot()).getChildCount(), 1u);
    EXPECT_EQ(graph->findParameter("OnlyB"), nullptr);  // b drove nothing any more once unlinked
    EXPECT_NE(graph->findParameter("Level"), nullptr);
    // c1 went with its parent c, whose subtree also holds the pitch tracker, so it was destroyed
    // on the spot.
    EXPECT_EQ(DestructionProbe::destroyerOf("c1"), audioThread);
    // Out of the graph but still alive, until the release below destroys it on this thread.
    EXPECT_EQ(DestructionProbe::destroyerOf("b"), std::nullopt);

    loader.releaseRemovedNodes();
    EXPECT_EQ(DestructionProbe::destroyerOf("b"), std::this_thread::get_id());
}

}  // namespace

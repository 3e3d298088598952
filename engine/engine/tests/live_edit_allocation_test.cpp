// A live edit that adds nodes playing sound files reads and decodes the files on the thread that queues
// it: the block that links the nodes into the running graph allocates nothing and reads no file, and the
// blocks after it play the sound.
#include "SilentBlocks.hpp"
#include "kestrane/engine/AudioEngine.hpp"
#include "kestrane/testing/AllocationCounter.hpp"
#include "kestrane/testing/FloatWav.hpp"
#include "kestrane/testing/ScratchFolder.hpp"
#include "kestrane/testing/SignalMeasurement.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace live_edit_allocation_test {

using kestrane::core::AudioEngine;
using kestrane::core::NodeOperation;

constexpr int rate = 48000;

// The root holds one node, so its child list is full when the edit arrives.
constexpr const char* runningVoice = R"({"voice": {"graph": {"items": [
  {"type": "FAudioNodeTube", "attributes": {"ID": "root"}, "items": [
    {"type": "FAudioNodeVolume", "attributes": {"volume": 1}}]}]}}})";

struct LiveSoundNode {
    const char* what;
    const char* description;
};

const LiveSoundNode soundNodes[] = {
    {"soundFileNode", R"({"type": "FAudioNodeWav", "attributes": {"ID": "live", "file": "tone.wav"}})"},
    {"playlistWithAFileItem", R"({"type": "VAudioNodePlaylist", "attributes": {"ID": "live"}, "items": [
       {"type": "FilePlayer", "attributes": {"file": "tone.wav", "plays": 4}}]})"},
};

class LiveEditAllocation : public testing::TestWithParam<LiveSoundNode> {};

TEST_P(LiveEditAllocation, TheBlockThatLinksASoundNodeInAllocatesAndReadsNothing) {
    ScratchFolder folder;
    writeFloatWav(folder.path() / "tone.wav", 1, rate, kestrane::dsp::testing::sine(1000.0, rate, rate / 2));
    AudioEngine engine;
    engine.setContentPath(folder.path());
    engine.setSampleRate(rate);
    engine.loadVoicePackage("running", "running.json", runningVoice, false);
    renderSilence(engine, 20);

    NodeOperation operation;
    operation.kind = NodeOperation::Create;
    operation.description = nlohmann::json::parse(GetParam().description);
    operation.name = "root";
    operation.placement = NodeOperation::LastChild;
    ASSERT_TRUE(engine.loader().queueNodeOperation(std::move(operation), engine.makeEnvironment()));
    // Whatever reads the file from here on finds nothing.
    std::filesystem::remove(folder.path() / "tone.wav");

    std::vector<float> block(256);
    EXPECT_EQ(kestrane::testing::allocationsDuring([&] { processSilentBlock(engine, block); }), 0u);
    ASSERT_NE(engine.loader().findNode("live"), nullptr);
    EXPECT_NEAR(kestrane::dsp::testing::dominantFrequency(renderSilence(engine, 20), rate, 500.0, 2000.0), 1000.0,
                10.0);
}

INSTANTIATE_TEST_SUITE_P(Nodes, LiveEditAllocation, testing::ValuesIn(soundNodes),
                         [](const testing::TestParamInfo<LiveSoundNode>& info) {
                             return std::string(info.param.what);
                         });

}  // namespace live_edit_allocation_test

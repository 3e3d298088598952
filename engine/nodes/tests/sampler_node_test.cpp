/*
 * Plays short generated sound files through a sampler node and checks the rendered blocks, the
 * list of active sounds and the graph parameter set at each end. A test writes its files first,
 * then adds items, sets parameters and renders. Parameter changes act on playback when a block is
 * processed, so a trigger must be followed by a run before its effect can be seen. Test sounds are
 * sized against the 256-frame block, so that they end, or keep playing, within a known number of
 * blocks. The last tests use a file player item alone, without a sampler.
 */
#include "SoundNodeRig.hpp"
#include "kestrane/core/Exceptions.hpp"
#include "kestrane/nodes/sources/FAudioNodeTone.hpp"
#include "kestrane/nodes/sources/VAudioNodeSampler.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "kestrane/testing/SignalMeasurement.hpp"

#include <gtest/gtest.h>

using namespace kestrane::core::nodes;
using kestrane::dsp::testing::dominantFrequency;
using kestrane::soundboard::SoundPlayState;
namespace exceptions = kestrane::exceptions;

namespace sampler_node_test {

constexpr std::size_t blockFrames = 256;

// The sampler is built from the base class's context, which works because a base is constructed
// before the members.
struct SamplerRig : SoundNodeRig {
    SamplerRig() : sampler(context()) {}

    void addItem(const std::string& name) { sampler.addChild(item(name), -1); }

    // Items are numbered from 1 in the order they were added. Both values only leave a pending
    // play, and the sound starts with the next processed block.
    void trigger(int item) {
        sampler.setParameter(VAudioNodeSampler::selectionId, static_cast<float>(item));
        sampler.setParameter(VAudioNodeSampler::playId, 1.0f);
    }

    std::vector<float> run(std::size_t blocks) { return runMono(sampler, blocks, blockFrames); }

    // Which places of the player's list hold a playing sound, oldest first.
    std::vector<bool> playingPlaces() {
        std::vector<bool> places;
        for (const auto& entry : sampler.player().getPlayState()) {
            places.push_back(entry.handle != 0 && entry.state == SoundPlayState::Playing);
        }
        // Idle places at the end are cut, so a comparison does not depend on how long the player's
        // list is. Gaps before a playing sound stay, which keeps the order visible: false, false,
        // true, true means the two oldest have stopped.
        while (!places.empty() && !places.back()) {
            places.pop_back();
        }
        return places;
    }

    VAudioNodeSampler sampler;
};

TEST(Sampler, PlaysTheSelectedItemOverTheBlockThenSilence) {
    SamplerRig rig;
    rig.writeTone("low.wav", 400.0, 0.25);
    rig.writeTone("high.wav", 1000.0, 0.25);
    rig.addItem("low.wav");
    rig.addItem("high.wav");

    // Nothing plays yet: the output replaces the input with silence.
    EXPECT_EQ(rig.run(1), std::vector<float>(blockFrames, 0.0f));
    rig.trigger(2);
    EXPECT_NEAR(dominantFrequency(rig.run(8), SoundNodeRig::rate, 300.0, 1100.0), 1000.0, 10.0);
    // The tone lasts 0.25 s, 12000 frames at 48000 Hz. With the 8 blocks before, 50 blocks or
    // 12800 frames have run, so the sound is over.
    rig.run(42);
    EXPECT_EQ(rig.run(5), std::vector<float>(5 * blockFrames, 0.0f));
    rig.trigger(1);
    EXPECT_NEAR(dominantFrequency(rig.run(8), SoundNodeRig::rate, 300.0, 1100.0), 400.0, 10.0);
}

TEST(Sampler, ItemsOfOneFileNameInDifferentFoldersStayApart) {
    SamplerRig rig;
    rig.writeTone("low/sound.wav", 400.0, 0.25);
    rig.writeTone("high/sound.wav", 1000.0, 0.25);
    rig.addItem("low/sound.wav");
    rig.addItem("high/sound.wav");
    // Two entries show that the library tells the files apart by more than their last path part.
    // With one shared entry both items would play the same tone.
    EXPECT_EQ(rig.sampler.library().size(), 2u);
    for (const auto& [item, frequency] : {std::pair{1, 400.0}, std::pair{2, 1000.0}}) {
        rig.trigger(item);
        EXPECT_NEAR(dominantFrequency(rig.run(8), SoundNodeRig::rate, 300.0, 1100.0), frequency, 10.0) << item;
        // 8 + 52 blocks are 15360 frames, past the 12000 of the tone, so the first item cannot
        // leak into the measurement of the second.
        rig.run(52);
    }
}

TEST(Sampler, SelectionOutsideTheItemsCancelsAPendingPlay) {
    struct Case {
        int items;
        float selection;
        bool plays;
    };
    // The selection is rounded: 2.7 means item 3, which exists among three items but not among
    // two. Zero and 3 of 2 lie outside as well.
    for (const Case& c : {Case{3, 2.7f, true}, Case{2, 2.7f, false}, Case{2, 0.0f, false}, Case{2, 3.0f, false}}) {
        SamplerRig rig;
        rig.writeLevel("level.wav", 0.5f, 0.5);
        for (int i = 0; i < c.items; ++i) {
            rig.addItem("level.wav");
        }
        rig.sampler.setParameter(VAudioNodeSampler::selectionId, 1.0f);
        rig.sampler.setParameter(VAudioNodeSampler::playId, 1.0f);
        // The selection changes while the play of item 1 is still pending, since no block has run.
        // An invalid one must drop that play and not fall back to item 1.
        rig.sampler.setParameter(VAudioNodeSampler::selectionId, c.selection);
        rig.run(2);
        EXPECT_EQ(rig.sampler.player().getActiveCount(false), c.plays ? 1u : 0u)
            << c.items << " items, selection " << c.selection;
    }
}

// Three sounds play (the maximum was 3), the maximum drops to 2 and a fourth is triggered.
TEST(Sampler, EachPolicyAtTheMaximum) {
    struct Case {
        const char* policy;
        std::vector<bool> placesAfter;  // of the four sounds, which play in the block of the fourth trigger
    };
    // Drop and queue leave the three running sounds alone, even though the maximum is now 2. The
    // stop policies end as many as needed to fit the new sound: two of the three stop, so one old
    // sound and the fourth remain.
    const Case cases[] = {
        {"drop", {true, true, true}},
        {"queue", {true, true, true}},
        {"stopOldest", {false, false, true, true}},
        {"stopNewest", {true, false, false, true}},
        {"unknown policy", {true, true, true}},  // taken as drop
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.policy);
        SamplerRig rig;
        rig.writeLevel("long.wav", 0.1f, 2.0);
        rig.addItem("long.wav");
        rig.sampler.setParameterString(VAudioNodeSampler::policyId, c.policy);
        rig.sampler.setParameter(VAudioNodeSampler::maxSoundsId, 3.0f);
        for (int i = 0; i < 3; ++i) {
            rig.trigger(1);
            // Running a block after each trigger starts that sound before the next trigger
            // arrives. The file lasts 2 s, so none ends by itself during the test.
            rig.run(1);
        }
        ASSERT_EQ(rig.playingPlaces(), std::vector<bool>(3, true));
        rig.sampler.setParameter(VAudioNodeSampler::maxSoundsId, 2.0f);
        rig.trigger(1);
        rig.run(1);
        EXPECT_EQ(rig.playingPlaces(), c.placesAfter);
    }
}

TEST(Sampler, QueuedSoundStartsInTheBlockAfterTheFirstEnds) {
    SamplerRig rig;
    rig.writeLevel("short.wav", 0.5f, 0.05);  // 2400 frames: ends in the tenth block
    rig.writeTone("tone.wav", 1000.0, 0.5);
    rig.addItem("short.wav");
    rig.addItem("tone.wav");
    rig.sampler.setParameterString(VAudioNodeSampler::policyId, names::samplerPolicyQueue);
    rig.trigger(1);
    rig.run(1);
    rig.trigger(2);
    // Zero means not seen yet. The count goes on from the block already run above, which is block
    // 1.
    std::size_t lastLevelBlock = 0;
    std::size_t firstToneBlock = 0;
    for (std::size_t block = 2; block < 40 && firstToneBlock == 0; ++block) {
        const std::vector<float> output = rig.run(1);
        // The first file holds a constant 0.5 and never goes negative, so a sample below -0.05 can
        // only belong to the tone.
        const bool tone = std::any_of(output.begin(), output.end(), [](float s) { return s < -0.05f; });
        if (!tone && std::any_of(output.begin(), output.end(), [](float s) { return s > 0.4f; })) {
            lastLevelBlock = block;
        }
        if (tone) {
            firstToneBlock = block;
        }
    }
    // The first sound's 2400 frames end in its tenth block; its end is reported to the next block, which
    // starts the queued one.
    EXPECT_EQ(lastLevelBlock, 10u);
    // 2400 = 9 * 256 + 96, so block 10 still carries 96 frames of the level. The maximum is left
    // at its default, and a start in block 11 requires that it admits one sound at a time.
    EXPECT_EQ(firstToneBlock, 11u);
}

TEST(Sampler, EndOfEachSoundSetsTheNamedGraphParameter) {
    SamplerRig rig;
    RecordingParameter& ended = addRecorder(rig.graph, "ended");
    rig.writeLevel("short.wav", 0.5f, 0.02);
    rig.addItem("short.wav");
    // The call returns -1, yet the name takes effect, as the recorded values below show.
    EXPECT_EQ(rig.sampler.setParameterString(VAudioNodeSampler::endParameterId, "ended"), -1);
    rig.sampler.setParameter(VAudioNodeSampler::maxSoundsId, 2.0f);
    for (int play = 0; play < 2; ++play) {
        rig.trigger(1);
        // 0.02 s is 960 frames, under four blocks, so ten blocks cover both the sound and the
        // report of its end.
        rig.run(10);
        // The node's write reaches the graph parameter only when the pending commands are applied,
        // so this must come before the recorder is read.
        rig.graph.applyParameterCommands();
    }
    EXPECT_EQ(ended.values, (std::vector<float>{1.0f, 1.0f}));
}

TEST(Sampler, StopTriggerAndDisablingStopEverySound) {
    struct Case {
        int id;
        float value;
        bool stops;
    };
    // Id 0 is the enabled switch. A stop value of 0.5 is too low to trigger, and 0.4 does not
    // count as switching off. The file lasts 1 s, far beyond the four blocks run, so only a stop
    // can empty the player.
    for (const Case& c : {Case{VAudioNodeSampler::stopId, 1.0f, true}, Case{VAudioNodeSampler::stopId, 0.5f, false},
                          Case{0, 0.0f, true}, Case{0, 0.4f, false}}) {
        SamplerRig rig;
        rig.writeLevel("long.wav", 0.5f, 1.0);
        rig.addItem("long.wav");
        rig.trigger(1);
        rig.run(1);
        rig.sampler.setParameter(c.id, c.value);
        rig.run(3);
        EXPECT_EQ(rig.sampler.player().getActiveCount(false), c.stops ? 0u : 1u) << c.id << " = " << c.value;
    }
}

TEST(Sampler, PanAndItemSettingsWinOnceSet) {
    SamplerRig rig;
    rig.writeLevel("level.wav", 0.5f, 0.5);
    // The pointer is kept because the item's own pan is changed after the sampler has been given
    // it.
    FilePlayer* item = rig.item("level.wav");
    rig.sampler.addChild(item, -1);
    rig.sampler.setParameter(VAudioNodeSampler::panId, -1.0f);
    rig.trigger(1);
    std::vector<float> left(blockFrames * 4, 0.0f), right(blockFrames * 4, 0.0f);
    rig.sampler.processStereo(left.data(), right.data(), left.size());
    EXPECT_GT(left.back(), 0.4f);
    EXPECT_NEAR(right.back(), 0.0f, 1e-6);

    // The item's own pan replaces the node's from the next play on.
    rig.sampler.setParameter(VAudioNodeSampler::stopId, 1.0f);
    rig.run(2);
    item->setParameter(FilePlayer::panId, 1.0f);
    rig.trigger(1);
    rig.sampler.processStereo(left.data(), right.data(), left.size());
    EXPECT_NEAR(left.back(), 0.0f, 1e-6);
    EXPECT_GT(right.back(), 0.4f);
}

TEST(Sampler, TakesOnlyFilePlayerItems) {
    SamplerRig rig;
    EXPECT_THROW(rig.sampler.addChild(nullptr, -1), exceptions::AudioGraphException);
    // The tone lives on the stack, so a refused child must not be kept or deleted by the sampler.
    FAudioNodeTone tone(rig.context());
    EXPECT_THROW(rig.sampler.addChild(&tone, -1), exceptions::AudioGraphException);
    EXPECT_EQ(rig.sampler.getItemCount(), 0u);
    // A missing file is refused while the graph is built, and the caller keeps the node.
    std::unique_ptr<FilePlayer> missing(rig.item("missing.wav"));
    EXPECT_THROW(rig.sampler.addChild(missing.get(), -1), exceptions::BaseException);
    EXPECT_EQ(rig.sampler.getItemCount(), 0u);
}

TEST(Sampler, FindsItemsByName) {
    SamplerRig rig;
    rig.writeLevel("level.wav", 0.5f, 0.1);
    FilePlayer* item = rig.item("level.wav");
    item->setName("kick");
    rig.sampler.addChild(item, -1);
    EXPECT_EQ(rig.sampler.findChild("kick", false), item);
    EXPECT_EQ(rig.sampler.findChild("snare", true), nullptr);
}

TEST(FilePlayerItem, MarkerTexts) {
    struct Case {
        const char* text;
        std::vector<float> markers;
        bool throws;
    };
    // A leading t is optional, and one closing bar adds no marker. Each part is read as far as it
    // forms a number, so 1e3 gives 1000 and 2.5x gives 2.5. An empty part between two bars is an
    // error, while an empty text means no markers.
    const Case cases[] = {
        {"t250|1000", {250.0f, 1000.0f}, false},
        {"250|1000", {250.0f, 1000.0f}, false},
        {"250|", {250.0f}, false},
        {"1e3|2.5x", {1000.0f, 2.5f}, false},
        {"", {}, false},
        {"250||1000", {}, true},
    };
    for (const Case& c : cases) {
        FilePlayer item;
        if (c.throws) {
            EXPECT_ANY_THROW(item.setParameterEx(FilePlayer::markersId, c.text, "")) << c.text;
            continue;
        }
        EXPECT_EQ(item.setParameterEx(FilePlayer::markersId, c.text, ""), FilePlayer::markersId);
        EXPECT_EQ(item.markersFor(FilePlayer::nextMarkersId), c.markers) << c.text;
    }
}

TEST(FilePlayerItem, OnlyItsOwnSettingsAndOnceSetFlags) {
    FilePlayer item;
    // Unlike the sampler, an item does not take id 0: the call returns -1 and the item stays
    // enabled.
    EXPECT_EQ(item.setParameter(0, 0.0f), -1);
    EXPECT_TRUE(item.isEnabled());
    EXPECT_FALSE(item.isSet(FilePlayer::volumeId));
    item.setParameter(FilePlayer::volumeId, 2.0f);
    EXPECT_TRUE(item.isSet(FilePlayer::volumeId));
    // The volume is limited to 1 but still counts as set. The play count is limited to 4096 and,
    // unlike the volume, raises no flag.
    EXPECT_FLOAT_EQ(item.volume(), 1.0f);
    item.setParameter(FilePlayer::playsId, 5000.0f);
    EXPECT_EQ(item.plays(), 4096);
    EXPECT_FALSE(item.isSet(FilePlayer::playsId));
    EXPECT_THROW(item.setParameterEx(FilePlayer::fileId, "/etc/hostname", "/content"),
                 exceptions::IncorrectFormatException);
}

}  // namespace sampler_node_test

/*
 * Plays short files through a playlist node and checks which item sounds in which block. Each file
 * holds a constant level that stands for its number, so the rig can turn the output into a list of
 * item numbers, one per block, and a helper reduces that list to the order of play. The tests set
 * rounds, delays or requests, run a number of blocks and compare the order or the block where an
 * item starts. Notifications arrive in the graph's recorders only after its commands are applied,
 * so tests that read them do this last.
 */
#include "SoundNodeRig.hpp"
#include "kestrane/core/Exceptions.hpp"
#include "kestrane/nodes/sources/FAudioNodeTone.hpp"
#include "kestrane/nodes/sources/VAudioNodePlaylist.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrane::core::nodes;
namespace exceptions = kestrane::exceptions;

namespace playlist_node_test {

constexpr std::size_t blockFrames = 240;  // 5 ms

// Items hold one level each (0.1 for item 1, 0.2 for item 2, ...), 20 ms long, so that the level in the
// middle of a block tells which item plays.
struct PlaylistRig : SoundNodeRig {
    // Only writes the files; the tests add the items themselves, since some need another order or
    // a nested playlist. With 0 items no file is written.
    explicit PlaylistRig(int items = 2, double seconds = 0.02) : playlist(context()) {
        for (int i = 1; i <= items; ++i) {
            writeLevel(levelFile(i), 0.1f * static_cast<float>(i), seconds);
        }
    }

    static std::string levelFile(int item) { return "item" + std::to_string(item) + ".wav"; }

    FilePlayer* addItem(VAudioNodePlaylist& to, int item) {
        // The parameter hides the rig's function of the same name, hence this->. Each call makes a
        // new player, so one file can appear twice in a list.
        FilePlayer* player = this->item(levelFile(item));
        to.addChild(player, -1);
        return player;
    }

    void addItems(int count) {
        for (int i = 1; i <= count; ++i) {
            addItem(playlist, i);
        }
    }

    // The item (1, 2, ...) heard in the middle of each block, 0 for silence.
    std::vector<int> heard(std::size_t blocks, VAudioNodePlaylist* node = nullptr) {
        std::vector<int> items;
        for (std::size_t b = 0; b < blocks; ++b) {
            const std::vector<float> block = runMono(node != nullptr ? *node : playlist, 1, blockFrames);
            // One block per call, read at sample 120, away from the edges where items change. A
            // level of 0.2 gives 2; rounding absorbs small errors in the file's samples.
            items.push_back(static_cast<int>(std::lround(block[blockFrames / 2] * 10.0f)));
        }
        return items;
    }

    VAudioNodePlaylist playlist;
};

// The items in the order they were heard, each run of blocks counted once.
std::vector<int> order(const std::vector<int>& heard) {
    std::vector<int> items;
    for (std::size_t i = 0; i < heard.size(); ++i) {
        // Silence is skipped but ends a run: 1, 1, 0, 1 gives {1, 1}. An item that follows itself
        // without a gap is counted once, so such a repeat cannot be seen here.
        if (heard[i] != 0 && (i == 0 || heard[i - 1] != heard[i])) {
            items.push_back(heard[i]);
        }
    }
    return items;
}

TEST(Playlist, PlaysItsItemsForTheRoundsThenNotifiesOnce) {
    struct Case {
        float rounds;
        std::vector<int> order;
    };
    // Zero rounds still play the first item and then finish.
    for (const Case& c : {Case{2.0f, {1, 2, 1, 2}}, Case{1.0f, {1, 2}}, Case{0.0f, {1}}}) {
        PlaylistRig rig;
        RecordingParameter& finished = addRecorder(rig.graph, "finished");
        RecordingParameter& itemEnded = addRecorder(rig.graph, "itemEnded");
        rig.addItems(2);
        rig.playlist.setParameter(VAudioNodePlaylist::roundsId, c.rounds);
        EXPECT_EQ(rig.playlist.setParameterEx(VAudioNodePlaylist::endParameterId, "finished", ""),
                  VAudioNodePlaylist::endParameterId);
        rig.playlist.setParameterEx(VAudioNodePlaylist::itemEndParameterId, "itemEnded", "");

        // 60 blocks are 300 ms, while the longest case plays for 80 ms, so a second notification
        // or an extra item would show.
        const std::vector<int> heard = rig.heard(60);
        rig.graph.applyParameterCommands();
        EXPECT_EQ(order(heard), c.order) << c.rounds;
        EXPECT_EQ(heard.back(), 0);
        EXPECT_TRUE(rig.playlist.isFinished());
        EXPECT_EQ(finished.values, std::vector<float>{1.0f});
        EXPECT_EQ(itemEnded.values.size(), c.order.size());
    }
}

TEST(Playlist, DelayBeforeEachItem) {
    PlaylistRig rig;
    rig.addItems(2);
    rig.playlist.setParameter(VAudioNodePlaylist::delayId, 50.0f);
    const std::vector<int> heard = rig.heard(40);
    // 10 blocks of waiting, 4 of item 1, 10 of waiting (counted from the block its end is reported), item 2.
    const auto first = std::find(heard.begin(), heard.end(), 1) - heard.begin();
    const auto second = std::find(heard.begin(), heard.end(), 2) - heard.begin();
    // Index 9 is the tenth block: the one that completes the 50 ms already carries the item. The
    // second start may fall one block later, depending on when the end of item 1 is reported.
    EXPECT_EQ(first, 9);
    EXPECT_GE(second - first, 4 + 10);
    EXPECT_LE(second - first, 4 + 11);
}

// Requests made while item 1 of three (each 100 ms) plays, after two blocks of it.
TEST(Playlist, RequestsUnderEachCondition) {
    struct Case {
        const char* what;
        int request;
        int condition;
        std::vector<int> order;  // of the items heard in 60 blocks after the request
    };
    const Case cases[] = {
        {"next now", VAudioNodePlaylist::nextId, VAudioNodePlaylist::now, {2, 3}},
        {"next never", VAudioNodePlaylist::nextId, VAudioNodePlaylist::never, {1, 2, 3}},
        // The item's end advances first, and the action one further.
        {"next at item end", VAudioNodePlaylist::nextId, VAudioNodePlaylist::atItemEnd, {1, 3}},
        {"restart now", VAudioNodePlaylist::restartId, VAudioNodePlaylist::now, {1, 2, 3}},
        {"stop now", VAudioNodePlaylist::stopId, VAudioNodePlaylist::now, {}},
        {"stop at item end", VAudioNodePlaylist::stopId, VAudioNodePlaylist::atItemEnd, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlaylistRig rig(3, 0.1);
        rig.addItems(3);
        rig.playlist.setParameter(VAudioNodePlaylist::roundsId, 1.0f);
        // Makes sure that item 1 is playing, with 18 of its 20 blocks still to come, before the
        // request is made.
        ASSERT_EQ(order(rig.heard(2)), std::vector<int>{1});
        // The id of a request's condition follows that of the request. It is set first, so the
        // request is judged by it from the start.
        rig.playlist.setParameter(c.request + 1, static_cast<float>(c.condition));
        rig.playlist.setParameter(c.request, 1.0f);
        const std::vector<int> heard = rig.heard(60);
        EXPECT_EQ(order(heard), c.order);
    }
}

TEST(Playlist, FlagConditionWaitsForTheFlag) {
    PlaylistRig rig(3, 0.1);
    rig.addItems(3);
    rig.heard(6);  // item 2 ... is second; restart brings item 1 back
    rig.playlist.setParameter(VAudioNodePlaylist::nextConditionId, VAudioNodePlaylist::onFlag);
    rig.playlist.setParameter(VAudioNodePlaylist::nextId, 1.0f);
    // The request stays pending here. At most 14 blocks, 70 ms, are played in this test, less than
    // the 100 ms of item 1, so only the flag can bring item 2.
    EXPECT_EQ(order(rig.heard(6)), std::vector<int>{1});
    rig.playlist.setParameter(VAudioNodePlaylist::nextFlagId, 1.0f);
    EXPECT_EQ(order(rig.heard(2)), std::vector<int>{2});
}

TEST(Playlist, MarkerConditionRunsAtTheItemsMarker) {
    PlaylistRig rig(2, 0.2);
    FilePlayer* first = rig.addItem(rig.playlist, 1);
    rig.addItem(rig.playlist, 2);
    // Item 1's "next" markers; its general markers would serve only when those were empty.
    first->setParameterEx(FilePlayer::markersId, "t500", "");
    first->setParameterEx(FilePlayer::nextMarkersId, "t50|120", "");
    rig.playlist.setParameter(VAudioNodePlaylist::nextConditionId, VAudioNodePlaylist::atMarker);
    rig.playlist.setParameter(VAudioNodePlaylist::nextId, 1.0f);
    // Item 1 would last 40 blocks by itself, so within these 20 only the marker at 50 ms can start
    // item 2.
    const std::vector<int> heard = rig.heard(20);
    const auto second = std::find(heard.begin(), heard.end(), 2) - heard.begin();
    EXPECT_EQ(order(heard), (std::vector<int>{1, 2}));
    EXPECT_EQ(second, 10);  // 50 ms of item 1 at 5 ms a block
}

TEST(Playlist, PausingKeepsThePlaceAndPassesTheBlockThrough) {
    PlaylistRig rig(2, 0.05);
    rig.addItems(2);
    rig.heard(3);
    rig.playlist.setParameter(VAudioNodePlaylist::pausedId, 1.0f);
    // A paused playlist leaves its input as it is, whereas one that has nothing to play writes
    // silence.
    EXPECT_EQ(runMono(rig.playlist, 5, blockFrames, 0.7f), std::vector<float>(5 * blockFrames, 0.7f));
    rig.playlist.setParameter(VAudioNodePlaylist::playingId, 1.0f);
    const std::vector<int> heard = rig.heard(40);
    EXPECT_EQ(order(heard), (std::vector<int>{1, 2}));
    // Item 1 had 10 blocks; 3 were heard before the pause.
    EXPECT_NEAR(std::count(heard.begin(), heard.end(), 1), 7, 1);
}

TEST(Playlist, NestedPlaylistPlaysItsItemsInPlace) {
    PlaylistRig rig(3);
    rig.addItem(rig.playlist, 1);
    auto* inner = new VAudioNodePlaylist(rig.context());
    rig.addItem(*inner, 2);
    rig.addItem(*inner, 3);
    rig.playlist.addChild(inner, -1);
    rig.addItem(rig.playlist, 1);
    RecordingParameter& finished = addRecorder(rig.graph, "finished");
    // Only the outer playlist gets an end parameter. The end of the inner one has to move the
    // outer on to its last item, not report the whole list as finished.
    rig.playlist.setParameterEx(VAudioNodePlaylist::endParameterId, "finished", "");

    const std::vector<int> heard = rig.heard(80);
    rig.graph.applyParameterCommands();
    EXPECT_EQ(order(heard), (std::vector<int>{1, 2, 3, 1}));
    EXPECT_TRUE(inner->isFinished());
    EXPECT_TRUE(rig.playlist.isFinished());
    EXPECT_EQ(finished.values, std::vector<float>{1.0f});
}

TEST(Playlist, NestedPlaylistAsFirstItem) {
    PlaylistRig rig(2);
    // With the inner playlist in front, no item has ended yet that could start it, so the outer
    // one has to enter it by itself.
    auto* inner = new VAudioNodePlaylist(rig.context());
    rig.addItem(*inner, 1);
    rig.playlist.addChild(inner, -1);
    rig.addItem(rig.playlist, 2);
    EXPECT_EQ(order(rig.heard(40)), (std::vector<int>{1, 2}));
}

TEST(Playlist, TakesFilePlayersAndPlaylistsOnly) {
    PlaylistRig rig;
    EXPECT_THROW(rig.playlist.addChild(nullptr, -1), exceptions::AudioGraphException);
    // The tone lives on the stack, so the playlist must refuse it before taking ownership. The
    // count below shows that neither refused child was kept.
    FAudioNodeTone tone(rig.context());
    EXPECT_THROW(rig.playlist.addChild(&tone, -1), exceptions::AudioGraphException);
    EXPECT_EQ(rig.playlist.getItemCount(), 0u);
}

TEST(Playlist, WithoutItemsItStaysSilentAndSurvivesRequests) {
    PlaylistRig rig(0);
    // There is no item to move on to, so the request must do nothing, and the input of 0.5 has to
    // be replaced by silence.
    rig.playlist.setParameter(VAudioNodePlaylist::nextId, 1.0f);
    EXPECT_EQ(runMono(rig.playlist, 3, blockFrames, 0.5f), std::vector<float>(3 * blockFrames, 0.0f));
}

}  // namespace playlist_node_test

/*
 * Checks how a VoiceLibrary lends one level's graph to an AudioEffectLoader and takes it back on a
 * switch. The fixture adds three graphs, hands one over and keeps their raw pointers, so the tests
 * tell by address who holds which graph. The last test uses no loader and checks the package
 * list's counts and name lookup.
 */
#include "kestrane/core/Exceptions.hpp"
#include "kestrane/voices/AudioEffectLoader.hpp"
#include "kestrane/voices/VoiceLibrary.hpp"

#include <gtest/gtest.h>

namespace voice_library_test {

using kestrane::core::AudioEffectLoader;
using kestrane::core::AudioGraph;
using kestrane::core::VoiceLibrary;
using kestrane::core::VoicePackageEntry;
using kestrane::exceptions::AudioGraphException;
using kestrane::exceptions::BaseException;

class VoiceLibraryLevels : public testing::Test {
protected:
    // Three levels; level 1 is current and lent to the loader.
    void SetUp() override {
        for (int i = 0; i < 3; ++i) {
            auto graph = std::make_unique<AudioGraph>();
            // The pointer is taken before the move below, which leaves `graph` null.
            graphs.push_back(graph.get());
            library.add(std::move(graph));
        }
        loader.replaceGraph(library.takeGraph(1));
        // Names the slot into which the next switch puts the loader's graph back.
        library.setCurrentLevel(1);
    }

    AudioEffectLoader loader;
    VoiceLibrary library;
    std::vector<AudioGraph*> graphs;
};

TEST_F(VoiceLibraryLevels, SwitchingExchangesTheLoadersGraph) {
    // Switching to the level already lent leaves its graph with the loader.
    library.switchToLevel(loader, 1);
    EXPECT_EQ(loader.getCurrentGraph(), graphs[1]);
    library.switchToLevel(loader, 0);
    EXPECT_EQ(loader.getCurrentGraph(), graphs[0]);
    EXPECT_EQ(library.getGraph(1), graphs[1]);
    // A lent level's slot stays null until another switch returns its graph.
    EXPECT_EQ(library.getGraph(0), nullptr);
    EXPECT_EQ(library.getCurrentLevel(), 0);
    library.switchToLevel(loader, 2);
    EXPECT_EQ(library.getGraph(0), graphs[0]);
    EXPECT_EQ(loader.getCurrentGraph(), graphs[2]);
}

TEST_F(VoiceLibraryLevels, LevelsOutOfRangeAreRefused) {
    EXPECT_THROW(library.switchToLevel(loader, 3), AudioGraphException);
    EXPECT_THROW(library.switchToLevel(loader, -1), AudioGraphException);
    // With -1 as current level, even a switch to the existing level 0 throws, and the loader keeps
    // its graph.
    library.setCurrentLevel(-1);
    EXPECT_THROW(library.getCurrentLevel(), AudioGraphException);
    EXPECT_THROW(library.switchToLevel(loader, 0), AudioGraphException);
    EXPECT_EQ(loader.getCurrentGraph(), graphs[1]);
}

TEST_F(VoiceLibraryLevels, ClearKeepsTheLoadersGraphAndLevel) {
    library.getPackageList().add({VoicePackageEntry::up, "a.xml"});
    library.clear();
    EXPECT_EQ(library.getGraphCount(), 0u);
    EXPECT_TRUE(library.getPackageList().entries.empty());
    EXPECT_EQ(library.getLevelCounts().total, 1);
    EXPECT_EQ(loader.getCurrentGraph(), graphs[1]);
    EXPECT_EQ(library.getCurrentLevel(), 1);
}

TEST(VoiceLibrary, CountsAndNames) {
    VoiceLibrary library;
    EXPECT_THROW(library.getCurrentLevel(), AudioGraphException);
    auto& list = library.getPackageList();
    list.add({VoicePackageEntry::up, "u1.xml"});
    list.add({VoicePackageEntry::down, "d1.xml"});
    list.add({VoicePackageEntry::up, "u2.xml"});
    const auto counts = library.getLevelCounts();
    EXPECT_EQ(counts.up, 2);
    EXPECT_EQ(counts.down, 1);
    // 2 up + 1 down + 1 = 4; that extra one is why an emptied list still totals 1.
    EXPECT_EQ(counts.total, 4);
    EXPECT_FALSE(library.hasNameEntry("robot"));
    EXPECT_THROW(library.getNameEntry("robot"), BaseException);
}

}  // namespace voice_library_test

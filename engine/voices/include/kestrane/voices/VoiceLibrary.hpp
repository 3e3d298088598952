#pragma once

#include "kestrane/graph/AudioGraph.hpp"
#include "kestrane/voices/VoicePackageList.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrane::core {

class AudioEffectLoader;

// Every graph of the loaded voice package, one per level: the up graphs, the main graph, the down
// graphs. The graph of the current level is lent to the effect loader as its current graph, so its slot
// here is empty; switching levels exchanges the two.
class VoiceLibrary {
public:
    struct LevelCounts {
        std::int32_t up = 0;
        std::int32_t down = 0;
        std::int32_t total = 1;
    };

    VoiceLibrary();

    // Empties the package list and destroys every stored graph (not the loader's current graph).
    void clear();
    void add(std::unique_ptr<AudioGraph> graph);
    std::unique_ptr<AudioGraph> takeGraph(std::size_t level);
    std::size_t getGraphCount() const { return graphs_.size(); }
    const AudioGraph* getGraph(std::size_t level) const { return graphs_.at(level).get(); }

    LevelCounts getLevelCounts() const;
    VoicePackageList& getPackageList() { return packageList_; }

    // Throws kestrane::exceptions::AudioGraphException while no level is current.
    std::int32_t getCurrentLevel() const;
    void setCurrentLevel(std::int32_t level) { currentLevel_.store(level); }
    // Makes the graph of `level` the loader's current graph and stores the one it replaces at the old
    // level. Throws kestrane::exceptions::AudioGraphException for a level out of range or without a
    // current level.
    void switchToLevel(AudioEffectLoader& loader, std::int32_t level);

    bool hasNameEntry(const std::string& name) const { return nameMap_.contains(name); }
    // Throws kestrane::exceptions::BaseException for a name that is not there.
    const std::string& getNameEntry(const std::string& name) const;

private:
    std::vector<std::unique_ptr<AudioGraph>> graphs_;
    VoicePackageList packageList_;
    std::unordered_map<std::string, std::string> nameMap_;
    std::atomic<std::int32_t> currentLevel_{-1};
};

}  // namespace kestrane::core

/*
 * Stores the graphs of a voice package by level and exchanges them with the effect loader. A level
 * is an index into graphs_, so slots are emptied but not erased when a graph leaves.
 */
#include "kestrane/voices/VoiceLibrary.hpp"

#include "kestrane/core/Exceptions.hpp"
#include "kestrane/voices/AudioEffectLoader.hpp"

namespace kestrane::core {

VoiceLibrary::VoiceLibrary() {
    nameMap_.max_load_factor(1.0f);
    nameMap_.reserve(8);
}

// currentLevel_ and nameMap_ keep their values.
void VoiceLibrary::clear() {
    packageList_.clear();
    graphs_.clear();
}

void VoiceLibrary::add(std::unique_ptr<AudioGraph> graph) { graphs_.push_back(std::move(graph)); }

// Leaves a null slot behind, so the other levels keep their numbers; at() throws std::out_of_range
// for a level that does not exist.
std::unique_ptr<AudioGraph> VoiceLibrary::takeGraph(std::size_t level) { return std::move(graphs_.at(level)); }

VoiceLibrary::LevelCounts VoiceLibrary::getLevelCounts() const {
    // The extra one is the main graph: 2 up and 1 down give a total of 4.
    return {packageList_.upCount, packageList_.downCount, packageList_.upCount + packageList_.downCount + 1};
}

std::int32_t VoiceLibrary::getCurrentLevel() const {
    const std::int32_t level = currentLevel_.load();
    if (level == -1) {
        throw exceptions::AudioGraphException("No voice level is current");
    }
    return level;
}

void VoiceLibrary::switchToLevel(AudioEffectLoader& loader, std::int32_t level) {
    if (level < 0 || static_cast<std::size_t>(level) >= graphs_.size()) {
        throw exceptions::AudioGraphException("Voice level " + std::to_string(level) + " does not exist");
    }
    const std::int32_t current = getCurrentLevel();
    // The slot of the current level is empty, so going on would hand the loader a null graph.
    if (current == level) {
        return;
    }
    // Going from level 1 to 2 empties slot 2 and puts the loader's former graph into slot 1.
    std::unique_ptr<AudioGraph> previous = loader.replaceGraph(std::move(graphs_[static_cast<std::size_t>(level)]));
    graphs_.at(static_cast<std::size_t>(current)) = std::move(previous);
    currentLevel_.store(level);
}

const std::string& VoiceLibrary::getNameEntry(const std::string& name) const {
    const auto found = nameMap_.find(name);
    if (found == nameMap_.end()) {
        throw exceptions::BaseException("No stored voice named \"" + name + "\"");
    }
    return found->second;
}

}  // namespace kestrane::core

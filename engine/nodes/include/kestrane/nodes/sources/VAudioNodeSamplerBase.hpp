#pragma once

#include "kestrane/graph/FAudioNodeWithChildren.hpp"
#include "kestrane/nodes/sources/AudioNodeCommander.hpp"
#include "kestrane/nodes/sources/FilePlayer.hpp"
#include "kestrane/nodes/support/NodeSoundFiles.hpp"
#include "kestrane/soundboard/SoundOptions.hpp"
#include "kestrane/soundboard/SoundPlayState.hpp"
#include "kestrane/soundboard/VSoundboardLibrary.hpp"
#include "kestrane/soundboard/VSoundboardPlayer.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace kestrane::core {
class AudioGraph;
}  // namespace kestrane::core

namespace kestrane::core::nodes {

// The common base of the sampler and the playlist: a container of FilePlayer items (not run as children)
// over a private soundboard, a file loader, sound library and player of its own. Each item's file joins
// the library, keyed by its full path, when the item is added; a play starts the selected item with
// options from the item's settings, falling back to the node's. Each block the player renders and its
// mix replaces the block. Play-state changes stay inside the node: they come back through its commander.
class VAudioNodeSamplerBase : public FAudioNodeWithChildren {
public:
    static constexpr int endParameterId = 2;
    static constexpr int panId = 3;
    static constexpr int fadeInCurveId = 4;
    static constexpr int fadeInSecondsId = 5;
    static constexpr int fadeOutCurveId = 6;
    static constexpr int fadeOutSecondsId = 7;
    static constexpr std::size_t maxBlockFrames = soundboard::VSoundboardPlayer::maxBlockFrames;
    // The handle an item that is no file (a nested playlist) has in the handle list.
    static constexpr soundboard::SoundHandle noSound = ~soundboard::SoundHandle{0};

    // Its player can start up to `simultaneousSounds` sounds at once (those fading out count) without
    // allocating, of which up to `stretchedSounds` with another rate or tempo; a start past them is
    // refused and logged.
    VAudioNodeSamplerBase(const NodeConstructorContext& context, std::size_t simultaneousSounds,
                          std::size_t stretchedSounds = 0);
    // Stops the player before the items and the library go.
    ~VAudioNodeSamplerBase() override;

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    // 0 set to exactly 0 also stops every sound; 3 pan [-1, 1]; 4/6 fade-in/out curve 1..5; 5/7
    // fade-in/out seconds [0.001, 10]; 2 accepted, nothing changes.
    int setParameter(int id, float value) override;
    // 2: the graph parameter set to 1 on the concrete node's event; answers -1 so that the loader may also
    // link a parameter of that name.
    int setParameterString(int id, std::string_view text) override;
    // Refused: an item loads its sound into the library as it joins, which must not happen on the thread
    // that links a live edit in (the audio thread).
    void adoptChild(std::shared_ptr<FAudioNode> child, int position) override;

    std::size_t getItemCount() const { return items_.size(); }
    soundboard::VSoundboardPlayerImpl& player() { return player_; }
    soundboard::VSoundboardLibrary& library() { return library_; }

protected:
    virtual void drainReports() {}
    static bool isStopReport(const AudioNodeCommander::Report& report);
    virtual void playSelected() {}
    // Starts the sound of the item at the selection, under an instance handle of its own so that policies
    // and stops can tell the copies of one item apart.
    void playSound(soundboard::SoundHandle handle);
    virtual void makeSoundOptions(soundboard::SoundHandle handle, soundboard::SoundOptions& options);
    bool hasValidSelection() const;
    // The player's block over the samples; with `mixOver` it is added to them (clamped) instead.
    void processMonoBlock(float* samples, std::size_t frames, bool mixOver = false);
    void processStereoBlock(float* left, float* right, std::size_t frames, bool mixOver = false);

    // Takes the item over and adds its file to the library; on a throw the caller keeps the node.
    void addFileItem(FilePlayer* item);
    // Takes any other node over as an item without a sound.
    void addSoundlessItem(FAudioNode* child);
    FilePlayer* fileItemAt(std::size_t index) const;
    FAudioNode* itemAt(std::size_t index) const { return items_[index].get(); }
    soundboard::SoundHandle handleAt(std::size_t index) const { return handles_[index]; }
    const std::shared_ptr<soundboard::VSoundEntry>& entryOf(soundboard::SoundHandle handle) const;
    // Queues the value 1 for the graph parameter of that name, unless the name is empty or no graph is known.
    void notifyGraph(const std::string& parameterName);
    // Logs a selection that names no item, from the audio thread.
    void logInvalidSelection() const;

    VariableString endParameter_;
    AudioGraph* graph_;
    std::int64_t selection_ = -1;
    float defaultVolume_ = 1.0f;
    bool playPending_ = false;
    AudioNodeCommander reports_;

private:
    // All three lists grow together or not at all.
    void addItem(FAudioNode* item, soundboard::SoundHandle handle, std::shared_ptr<soundboard::VSoundEntry> entry);

    VariableFloat pan_;
    VariableInteger fadeInCurve_;
    VariableFloat fadeInSeconds_;
    VariableInteger fadeOutCurve_;
    VariableFloat fadeOutSeconds_;

    NodeSoundFiles files_;
    soundboard::VSoundboardLibraryImpl library_;
    soundboard::VSoundboardPlayerImpl player_;
    std::vector<float> scratchLeft_;
    std::vector<float> scratchRight_;
    std::vector<std::unique_ptr<FAudioNode>> items_;
    std::vector<soundboard::SoundHandle> handles_;
    // The library's entry of each item, looked up while the graph is built (the audio thread never asks
    // the library); empty for an item without a sound.
    std::vector<std::shared_ptr<soundboard::VSoundEntry>> entries_;
    std::uint64_t instanceCounter_ = 0;

private:
    static const Setting settings[];
};

}  // namespace kestrane::core::nodes

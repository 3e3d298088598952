#pragma once

#include "kestrane/nodes/sources/VAudioNodeSamplerBase.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>

namespace kestrane::core::nodes {

// Plays its FilePlayer items on demand: parameters select an item and trigger it, and its sounds may
// overlap up to a maximum, past which one of four policies applies: drop the new sound, queue it until a
// sound ends, or fade out the oldest or the newest sounds to make room. Each sound's end sets the graph
// parameter named by id 2 to 1.
class VAudioNodeSampler final : public VAudioNodeSamplerBase {
public:
    static constexpr int playId = 8;
    static constexpr int stopId = 9;
    static constexpr int maxSoundsId = 10;
    static constexpr int policyId = 11;
    static constexpr int selectionId = 12;
    static constexpr int volumeId = 13;
    static constexpr int tagId = 14;
    static constexpr int rateId = 15;
    static constexpr int tempoId = 16;

    enum Policy : std::int32_t { drop = 0, queue = 1, stopOldest = 2, stopNewest = 3 };
    static constexpr std::uint32_t waitingCapacity = 128;
    // Sounds that may play or fade out at once: the stop policies find the playing sounds in the player's
    // snapshot, so more than it holds could not be managed.
    static constexpr std::size_t soundLimit = std::tuple_size_v<soundboard::SoundPlayStateSnapshot>;
    // Of those, the sounds that may play at once with another rate or tempo: each holds a stretch stage
    // grown for the extremes of both (about 210 KB at 48 kHz, made with the node).
    static constexpr std::size_t stretchedSoundLimit = 16;

    explicit VAudioNodeSampler(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    void processStereo(float* left, float* right, std::size_t frames) noexcept override;
    // 8 exactly 1 plays the selected item in the next block; 9 exactly 1 stops every sound; 10 maximum
    // [1, 9999]; 12 selects item ⌊value⌋ counted from 1 (outside the items it cancels a pending play);
    // 13 the volume of items without their own (unclamped); 15/16 rate and tempo [0.1, 10] for items
    // without their own.
    int setParameter(int id, float value) override;
    // 2 as the base; 11 the policy by name (unknown names drop).
    int setParameterString(int id, std::string_view text) override;
    // Takes FilePlayer items only; AudioGraphException for anything else.
    void addChild(FAudioNode* child, int position) override;
    // The first item of that name.
    FAudioNode* findChild(std::string name, bool recursive) const override;

private:
    static const Setting settings[];
    void drainReports() override;
    void playSelected() override;
    void makeSoundOptions(soundboard::SoundHandle handle, soundboard::SoundOptions& options) override;
    bool admitSound(soundboard::SoundHandle handle);
    void fadeOutToMakeRoom(std::size_t playing);

    VariableBoolean play_;
    VariableBoolean stop_;
    VariableInteger maxSounds_;
    VariableString policyName_;
    VariableInteger selectionSetting_;
    VariableFloat volume_;
    VariableString tag_;
    VariableFloat rate_;
    VariableFloat tempo_;
    Policy policy_ = drop;
    std::array<soundboard::SoundHandle, waitingCapacity> waiting_{};
    std::uint32_t waitingRead_ = 0;
    std::uint32_t waitingWrite_ = 0;
};

}  // namespace kestrane::core::nodes

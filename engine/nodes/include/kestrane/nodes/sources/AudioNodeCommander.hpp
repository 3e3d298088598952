#pragma once

#include "kestrane/soundboard/SoundPlayState.hpp"
#include "kestrane/soundboard/VSoundboardPlayer.hpp"

#include <array>
#include <atomic>
#include <cstdint>

namespace kestrane::core::nodes {

// Queues the play-state changes of a node's private player for the node's next block. The player reports
// on the audio thread inside the node's own block, so one producer and one consumer share the ring; a
// report that finds it full is dropped.
class AudioNodeCommander final : public soundboard::IPlayStateCommander {
public:
    static constexpr std::uint32_t capacity = 128;

    struct Report {
        soundboard::SoundPlayState previous = soundboard::SoundPlayState::None;
        soundboard::SoundPlayState current = soundboard::SoundPlayState::None;
    };

    void postPlayState(soundboard::SoundPlayStateChange change) override;
    // The oldest queued report; false when none waits.
    bool take(Report& report);

private:
    std::array<Report, capacity> reports_;
    std::atomic<std::uint32_t> read_{0};
    std::atomic<std::uint32_t> write_{0};
};

}  // namespace kestrane::core::nodes

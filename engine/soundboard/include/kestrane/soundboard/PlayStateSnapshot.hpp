#pragma once

#include "kestrane/soundboard/SoundHandle.hpp"
#include "kestrane/soundboard/SoundPlayState.hpp"

#include <array>
#include <atomic>
#include <cstdint>

namespace kestrane::soundboard {

struct PlayStateSnapshotEntry {
    SoundHandle handle = 0;
    SoundPlayState state = SoundPlayState::Stopped;
};

// The playing and paused sounds of a player after a block, one entry each in list order; unused entries
// hold handle 0 and Stopped. Only the first 256 sounds fit.
using SoundPlayStateSnapshot = std::array<PlayStateSnapshotEntry, 256>;

// Two snapshots handed from the audio thread to one reader at a time without locks. The control word
// holds in bit 0 the snapshot the writer fills next, in bit 1 whether a published one waits to be taken,
// in bit 2 whether the writer is busy. The writer never waits; a reader spins only while the writer fills.
class PlayStateSnapshotExchange {
public:
    // Writer: `fill` writes the snapshot given to it, which is then published.
    template <class Fill>
    void publish(Fill&& fill) {
        const std::uint32_t word = control_.fetch_or(busyBit, std::memory_order_acq_rel);
        fill(snapshots_[word & indexBit]);
        const std::uint32_t after = control_.fetch_or(busyBit, std::memory_order_acq_rel);
        control_.store((after & indexBit) | newBit, std::memory_order_release);
    }

    // Reader: the newest published snapshot.
    const SoundPlayStateSnapshot& take() {
        std::uint32_t word = control_.load(std::memory_order_acquire);
        while ((word & newBit) != 0) {
            std::uint32_t expected = word & ~busyBit;
            const std::uint32_t flipped = indexBit - (word & indexBit);
            if (control_.compare_exchange_weak(expected, flipped, std::memory_order_acq_rel)) {
                word = flipped;
                break;
            }
            word = expected;
        }
        return snapshots_[indexBit - (word & indexBit)];
    }

private:
    static constexpr std::uint32_t indexBit = 1;
    static constexpr std::uint32_t newBit = 2;
    static constexpr std::uint32_t busyBit = 4;

    SoundPlayStateSnapshot snapshots_[2];
    std::atomic<std::uint32_t> control_{0};
};

}  // namespace kestrane::soundboard

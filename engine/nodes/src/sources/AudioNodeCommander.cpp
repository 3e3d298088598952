#include "kestrane/nodes/sources/AudioNodeCommander.hpp"

namespace kestrane::core::nodes {

void AudioNodeCommander::postPlayState(soundboard::SoundPlayStateChange change) {
    const std::uint32_t write = write_.load(std::memory_order_relaxed);
    if (write - read_.load(std::memory_order_acquire) >= capacity) {
        return;
    }
    reports_[write % capacity] = {change.previous, change.current};
    write_.store(write + 1, std::memory_order_release);
}

bool AudioNodeCommander::take(Report& report) {
    const std::uint32_t read = read_.load(std::memory_order_relaxed);
    if (read == write_.load(std::memory_order_acquire)) {
        return false;
    }
    report = reports_[read % capacity];
    read_.store(read + 1, std::memory_order_release);
    return true;
}

}  // namespace kestrane::core::nodes

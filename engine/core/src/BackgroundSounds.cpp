/*
 * Holds one process-wide on/off switch, initially on, that threads can read and set without
 * locking; relaxed order publishes no other data.
 */
#include "kestrane/core/BackgroundSounds.hpp"

#include <atomic>

namespace kestrane::core {
namespace {

std::atomic<bool> enabled{true};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

bool backgroundSoundsEnabled() noexcept { return enabled.load(std::memory_order_relaxed); }

void setBackgroundSoundsEnabled(bool on) noexcept { enabled.store(on, std::memory_order_relaxed); }

}  // namespace kestrane::core

#pragma once

#include "kestrane/services/analytics/MParticleBatch.hpp"
#include "kestrane/services/analytics/SoundHit.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace kestrane {

// The serialized events waiting to be sent, in the order they were admitted. An event as large as the
// context's maximum event size or larger is discarded; past `maxQueuedEvents` (sends failing for a long
// time, or nowhere to send) the oldest event makes room. Not thread-safe: its owner locks.
class MetricsEventQueue {
public:
    static constexpr std::size_t kDefaultMaxQueuedEvents = 10000;

    explicit MetricsEventQueue(MParticleBatch& context, std::size_t maxQueuedEvents = kDefaultMaxQueuedEvents);

    void addSessionEvent(const std::string& name);
    void addCustomEvent(const std::string& name, const nlohmann::json& properties);
    // count 0: one "Sound Hit"; above 0: a "Sound Hit Grouped" of that many hits.
    void addSoundHitEvent(const SoundHit& hit, std::int32_t count);
    void removeFirst(std::size_t n);

    const std::deque<std::string>& events() const { return events_; }

private:
    enum class Kind { Session, Custom, SoundHit };
    void admit(const std::string& name, std::string text, Kind kind);

    MParticleBatch& context_;
    std::size_t maxQueuedEvents_;
    std::deque<std::string> events_;
};

}  // namespace kestrane

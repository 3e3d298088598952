/*
 * Turns events into text through the shared context and keeps them in a bounded queue for the
 * sender. Each add method builds the complete text first and then passes it to admit, which
 * applies the size and count limits, so an exception while building leaves the queue untouched.
 */
#include "kestrane/services/analytics/MetricsEventQueue.hpp"

#include "kestrane/bus/CrashReporter.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>

namespace kestrane {

// At least one place is kept, because with a limit of 0 admit would call pop_front on an empty
// deque.
MetricsEventQueue::MetricsEventQueue(MParticleBatch& context, std::size_t maxQueuedEvents)
    : context_(context), maxQueuedEvents_(std::max<std::size_t>(maxQueuedEvents, 1)) {}

void MetricsEventQueue::addSessionEvent(const std::string& name) {
    admit(name, context_.buildSessionEvent(name), Kind::Session);
}

void MetricsEventQueue::addCustomEvent(const std::string& name, const nlohmann::json& properties) {
    admit(name, context_.buildCustomEvent(name, properties), Kind::Custom);
}

void MetricsEventQueue::addSoundHitEvent(const SoundHit& hit, std::int32_t count) {
    nlohmann::json properties = {{"sound_name", hit.sound_name},
                                 {"sound_id", hit.sound_id},
                                 {"collection_name", hit.collection_name},
                                 {"collection_id", hit.collection_id}};
    if (count != 0) {
        properties["number_sound_hits"] = count;
    }
    std::string name = "Sound Hit";
    if (count > 0) {
        // The set becomes a JSON array here and buildCustomEvent then turns it into text, so an
        // empty set arrives as the string "[]".
        properties["external_apps"] = hit.external_apps;
        properties["active_audio_session"] = !hit.external_apps.empty();
        name = "Sound Hit Grouped";
    }
    admit(name, context_.buildCustomEvent(name, std::move(properties)), Kind::SoundHit);
}

void MetricsEventQueue::removeFirst(std::size_t n) {
    // Erasing past the end would be undefined, so a larger n just empties the queue.
    n = std::min(n, events_.size());
    events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(n));
    spdlog::debug("Removed {} first events, {} left", n, events_.size());
}

void MetricsEventQueue::admit(const std::string& name, std::string text, Kind kind) {
    // Checked before room is made, so an oversized event does not cost a queued one its place.
    if (text.size() >= context_.maxEventBytes()) {
        const std::string message = fmt::format("Event {} discarded with size {}", name, text.size());
        spdlog::warn(message);
        agents::bus::CrashReporter::captureException("Event discarded", message);
        return;
    }
    if (events_.size() >= maxQueuedEvents_) {
        events_.pop_front();
        spdlog::warn("Event queue full at {} events, the oldest one dropped", maxQueuedEvents_);
    }
    events_.push_back(std::move(text));
    // The kind affects logging only; sound hits are queued without a line of their own.
    if (kind == Kind::Session) {
        spdlog::debug("Session event added: '{}'", name);
    } else if (kind == Kind::Custom) {
        spdlog::debug("Event added: '{}'", name);
    }
}

}  // namespace kestrane

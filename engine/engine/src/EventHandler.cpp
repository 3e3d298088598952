#include "kestrane/engine/EventHandler.hpp"

#include "kestrane/core/Exceptions.hpp"

#include <array>
#include <cstring>
#include <memory>
#include <span>

namespace kestrane::core {

EventHandler::EventHandler() {
    setEventCallback(VoiceLevelSwitchRequested, {CallbackKind::level, nullptr});
    setEventCallback(4, {});
    setEventCallback(AiNodeHealthReport, {});
    setEventCallback(FeedbackLoopChanged, {CallbackKind::feedback, nullptr});
    setEventCallback(6, {});
    setEventCallback(7, {});
}

void EventHandler::postEvent(std::int32_t type, const EventPayload& payload) {
    if (const auto* report = std::get_if<AiNodeHealthRecord>(&payload)) {
        // Under any other code nothing would read it, and its xrun list would be copied into the slot.
        if (type == AiNodeHealthReport) {
            postHealthReport(*report);
        }
        return;
    }
    events_.pushWith([&](EventRecord& record) {
        record.type = type;
        record.payload = payload;
    });
}

void EventHandler::postPlayState(std::string_view soundId, std::int32_t previousState, std::int32_t currentState) {
    events_.pushWith([&](EventRecord& record) {
        record.type = SoundPlayStateChanged;
        record.payload = PlayStateChange{SoundIdText(soundId), previousState, currentState};
    });
}

void EventHandler::postHealthReport(const AiNodeHealthRecord& report) {
    for (const XrunRecord& record : report.xruns) {
        if (!pendingXruns_.push(record)) {
            break;
        }
    }
    pendingDropouts_.fetch_add(report.dropoutCount, std::memory_order_relaxed);
    pendingOverruns_.fetch_add(report.overrunCount, std::memory_order_relaxed);
}

void EventHandler::setEventCallback(std::int32_t type, EventCallback callback) {
    if (type < 0 || type >= typeCount) {
        return;
    }
    std::lock_guard lock(mutex_);
    callbacks_[static_cast<std::size_t>(type)].replace(std::make_unique<EventCallback>(callback));
}

void EventHandler::setLevelCallback(LevelCallback callback) {
    setEventCallback(VoiceLevelSwitchRequested, {CallbackKind::level, reinterpret_cast<void*>(callback)});
}

void EventHandler::setPlayStateCallback(PlayStateCallback callback) {
    setEventCallback(SoundPlayStateChanged, {CallbackKind::playState, reinterpret_cast<void*>(callback)});
}

void EventHandler::setFeedbackCallback(FeedbackCallback callback) {
    setEventCallback(FeedbackLoopChanged, {CallbackKind::feedback, reinterpret_cast<void*>(callback)});
}

void EventHandler::setExternalProcessor(ExternalProcessor processor, void* userData) {
    externalProcessor_.store(nullptr);
    externalUserData_.store(userData);
    externalProcessor_.store(processor);
}

void EventHandler::callExternalProcessor(float* samples, std::size_t frames, int index) const {
    if (const ExternalProcessor processor = externalProcessor_.load()) {
        processor(samples, frames, index, externalUserData_.load());
    }
}

void EventHandler::dispatchAudioEvents(VoiceLevelSwitcher& levels, ProcessingLoadMonitor& loadMonitor) {
    dispatchHealthReports(loadMonitor);
    while (events_.tryPop(dispatching_)) {
        if (dispatching_.type < 0 || dispatching_.type >= typeCount) {
            continue;
        }
        HandOverSlot<EventCallback>& slot = callbacks_[static_cast<std::size_t>(dispatching_.type)];
        const HandOverSlot<EventCallback>::Borrowed callback(slot);
        if (!callback) {
            continue;  // no callback set for this type yet
        }
        handle(dispatching_, *callback.get(), levels);
    }
}

void EventHandler::dispatchHealthReports(ProcessingLoadMonitor& loadMonitor) {
    loadMonitor.addReport(pendingDropouts_.exchange(0, std::memory_order_relaxed),
                          pendingOverruns_.exchange(0, std::memory_order_relaxed), {});
    std::array<XrunRecord, 64> batch;
    std::size_t taken = 0;
    do {
        taken = 0;
        while (taken < batch.size() && pendingXruns_.tryPop(batch[taken])) {
            ++taken;
        }
        loadMonitor.addReport(0, 0, std::span(batch.data(), taken));
    } while (taken == batch.size());
}

void EventHandler::handle(const EventRecord& event, const EventCallback& callback, VoiceLevelSwitcher& levels) {
    DeferredCall call;
    switch (event.type) {
        case SoundPlayStateChanged: {
            const auto& change = std::get<PlayStateChange>(event.payload);
            if (change.currentState == change.previousState || change.currentState == 4) {
                return;
            }
            call.kind = CallbackKind::playState;
            call.sound.state = change.currentState;
            const std::string_view id = change.soundId.view();
            std::memcpy(call.sound.soundId, id.data(), id.size());
            call.sound.soundId[id.size()] = '\0';
            break;
        }
        case VoiceLevelSwitchRequested: {
            const auto& request = std::get<LevelSwitch>(event.payload);
            if (request.from == request.to) {
                return;
            }
            call.kind = CallbackKind::level;
            call.levels = request;
            call.switcher = &levels;
            call.generation = levels.packageGeneration();
            break;
        }
        case AiNodeHealthReport:
            // A health report never enters the queue (postHealthReport): this one carries something else.
            throw std::bad_variant_access();
        case FeedbackLoopChanged:
            call.kind = CallbackKind::feedback;
            call.feedback = std::get<FeedbackEvent>(event.payload);
            break;
        default: return;
    }
    if (callback.kind != call.kind) {
        throw std::bad_variant_access();
    }
    call.function = callback.function;
    deferred_.push(call);
}

bool EventHandler::runDeferredCallbacks() {
    DeferredCall call;
    bool ran = false;
    while (deferred_.tryPop(call)) {
        ran = true;
        run(call);
    }
    return ran;
}

void EventHandler::run(const DeferredCall& call) {
    switch (call.kind) {
        case CallbackKind::playState:
            if (call.function) {
                reinterpret_cast<PlayStateCallback>(call.function)(&call.sound);
            }
            break;
        case CallbackKind::level:
            try {
                if (!call.switcher->switchToLevel(call.levels.to, call.generation)) {
                    return;
                }
            } catch (const exceptions::BaseException&) {
                return;  // the level does not exist: nothing to tell the host
            }
            if (call.function) {
                reinterpret_cast<LevelCallback>(call.function)(call.levels.to - call.levels.from);
            }
            break;
        case CallbackKind::feedback:
            if (call.function) {
                reinterpret_cast<FeedbackCallback>(call.function)(call.feedback);
            }
            break;
        case CallbackKind::none: break;
    }
}

}  // namespace kestrane::core

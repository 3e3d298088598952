#pragma once

#include "kestrane/core/BoundedMpscQueue.hpp"
#include "kestrane/core/EngineEvents.hpp"
#include "kestrane/core/HandOverSlot.hpp"
#include "kestrane/core/ProcessingLoadMonitor.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>

namespace kestrane::core {

// What the host hears about a sound: its new play state and its id, cut to 254 characters.
struct SoundStatusRecord {
    std::int32_t state = 0;
    char soundId[SoundIdText::maxLength + 1] = {};
};

using LevelCallback = void (*)(std::int32_t levelChange);
using PlayStateCallback = void (*)(const SoundStatusRecord* record);
using FeedbackCallback = void (*)(FeedbackEvent event);

// Performs the level switches that events ask for, on the thread that runs the deferred calls. The
// generation names the voice package that was playing when the switch was asked for, so a switch for a
// package that has been replaced meanwhile is dropped.
class VoiceLevelSwitcher {
public:
    virtual ~VoiceLevelSwitcher() = default;
    virtual std::uint64_t packageGeneration() const = 0;
    // False when the switch was dropped (another package plays now).
    virtual bool switchToLevel(std::int32_t level, std::uint64_t generation) = 0;
};

// Carries notifications from the audio thread to the engine and the host without blocking the audio
// thread. Producers post into a lock-free queue of 128 events; once per block the audio thread dispatches
// them: statistics are applied at once, everything that reaches a host callback or swaps a graph becomes a
// deferred call that the engine interface's update thread runs. Host callbacks never run on the audio
// thread, and neither posting nor dispatching allocates for sounds, levels or feedback.
//
// AI health reports take a path of their own: their counts are added to pending totals and their xrun
// records go into one ring of 4096 shared by all reports, both handed to the load monitor at the next
// dispatch. An event slot would have to hold a whole list of xruns (allocating when it is longer than the
// slot's), or room for the longest list in every slot.
class EventHandler : public IEventSystemService {
public:
    static constexpr std::size_t eventCapacity = 128;
    static constexpr std::size_t deferredCapacity = 512;
    // Records of health reports posted since the last dispatch; more are dropped, as the load monitor's
    // own ring of the same size would drop them.
    static constexpr std::size_t xrunCapacity = ProcessingLoadMonitor::recordCapacity;
    static constexpr std::int32_t typeCount = 8;

    EventHandler();
    EventHandler(const EventHandler&) = delete;
    EventHandler& operator=(const EventHandler&) = delete;

    // Any thread; a full queue drops the event (a health report is never dropped, its records may be).
    void postEvent(std::int32_t type, const EventPayload& payload) override;
    // The soundboard player's report of a sound's play-state change (event 1).
    void postPlayState(std::string_view soundId, std::int32_t previousState, std::int32_t currentState);

    // Control threads. Null functions clear the host side; deferred calls already queued keep the
    // callback they were queued with.
    void setLevelCallback(LevelCallback callback);
    void setPlayStateCallback(PlayStateCallback callback);
    void setFeedbackCallback(FeedbackCallback callback);

    // The host's external processing of extern nodes: (samples, frames, node index, user data). None is
    // registered by default, and then the samples stay as they are.
    using ExternalProcessor = void (*)(float* samples, std::size_t frames, int index, void* userData);
    void setExternalProcessor(ExternalProcessor processor, void* userData);
    // Audio thread, from an extern node's processing.
    void callExternalProcessor(float* samples, std::size_t frames, int index) const;

    // Audio thread, once per block.
    void dispatchAudioEvents(VoiceLevelSwitcher& levels, ProcessingLoadMonitor& loadMonitor);
    // The update thread: runs every queued deferred call in order; true when any ran.
    bool runDeferredCallbacks();

private:
    enum class CallbackKind : std::uint8_t { none, level, playState, feedback };

    struct EventCallback {
        CallbackKind kind = CallbackKind::none;
        void* function = nullptr;
    };

    struct EventRecord {
        std::int32_t type = 0;
        EventPayload payload{NoEventData{}};
    };

    // One queued host call with its own copy of what it reports; no allocation.
    struct DeferredCall {
        CallbackKind kind = CallbackKind::none;
        void* function = nullptr;
        SoundStatusRecord sound;
        FeedbackEvent feedback;
        LevelSwitch levels;
        std::uint64_t generation = 0;
        VoiceLevelSwitcher* switcher = nullptr;
    };

    void setEventCallback(std::int32_t type, EventCallback callback);
    void postHealthReport(const AiNodeHealthRecord& report);
    void dispatchHealthReports(ProcessingLoadMonitor& loadMonitor);
    void handle(const EventRecord& event, const EventCallback& callback, VoiceLevelSwitcher& levels);
    static void run(const DeferredCall& call);

    BoundedMpscQueue<EventRecord> events_{eventCapacity};
    BoundedMpscQueue<DeferredCall> deferred_{deferredCapacity};
    std::atomic<std::int64_t> pendingDropouts_{0};
    std::atomic<std::int64_t> pendingOverruns_{0};
    BoundedMpscQueue<XrunRecord> pendingXruns_{xrunCapacity};
    std::mutex mutex_;
    std::array<HandOverSlot<EventCallback>, typeCount> callbacks_;
    std::atomic<ExternalProcessor> externalProcessor_{nullptr};
    std::atomic<void*> externalUserData_{nullptr};
    EventRecord dispatching_;  // audio thread only
};

}  // namespace kestrane::core

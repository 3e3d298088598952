/*
 * Plays, pauses, stops and restarts sounds through the engine and tracks what is active by the
 * engine's play-state reports. A sound's first play creates an entry under its id, and a further
 * play of that id is handled by the entry's reproduction mode. Requests are serialized by one
 * mutex, while the bookkeeping has its own, which is released before engine calls so that a report
 * arriving meanwhile can be processed. Entries go away when an end is reported or a start fails,
 * not when a stop is requested.
 */
#include "kestrane/audioagent/SoundboardController.hpp"

#include "kestrane/audioagent/EngineError.hpp"
#include "kestrane/engine/EventHandler.hpp"
#include "kestrane/sdk/Kstr.hpp"
#include "kestrane/soundboard/SoundPlayState.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <stdexcept>

namespace kestrane::audioagent {
namespace {

constexpr const char* soundboardLogTag = "SoundboardController";

using soundboard::SoundPlayState;

// Stopping is not an end: a sound that fades out stays registered until Stopped or Failed arrives.
bool endsPlayback(std::int32_t state) {
    return state == static_cast<std::int32_t>(SoundPlayState::Stopped) ||
           state == static_cast<std::int32_t>(SoundPlayState::Failed);
}

Result<void> soundboardFailure(int code, const std::string& description) {
    spdlog::error("[{}] {}", soundboardLogTag, description);
    return engineError(code, description);
}

}  // namespace

// The engine callback carries no user pointer, so the receiving controller is found through this
// slot.
std::atomic<SoundboardController*> SoundboardController::current_{nullptr};

SoundboardController::SoundboardController() {
    SoundboardController* expected = nullptr;
    // The slot is claimed before the callback is installed. A second controller throws here, and
    // since its destructor then doesn't run, the first one's callback stays in place.
    if (!current_.compare_exchange_strong(expected, this)) {
        throw std::logic_error("Only one soundboard controller may receive the engine's play states");
    }
    kstrSetSoundboardCallback(&SoundboardController::receivePlayState);
}

SoundboardController::~SoundboardController() {
    // Reports are switched off before the slot is emptied; one that still finds the slot empty is
    // dropped by the null check in receivePlayState.
    kstrSetSoundboardCallback(nullptr);
    current_.store(nullptr);
}

void SoundboardController::setListener(IAudioProcessingListener* listener) {
    // onPlayState holds this mutex while it calls the listener, so once this returns the previous
    // listener is no longer being called and may be destroyed.
    std::lock_guard lock(listenerMutex_);
    listener_ = listener;
}

void SoundboardController::receivePlayState(const KstrSoundStatus* status) {
    if (SoundboardController* controller = current_.load(); controller != nullptr && status != nullptr) {
        controller->onPlayState(status->soundId, status->state);
    }
}

// Updates the bookkeeping under the state lock, then notifies the listener with a copy of the
// metrics after that lock is released. The copy is needed because an end report may erase the
// entry that holds them.
void SoundboardController::onPlayState(const std::string& instanceId, std::int32_t state) {
    nlohmann::json metrics;
    {
        std::lock_guard lock(stateMutex_);
        const auto owner = ownerOfInstance_.find(instanceId);
        if (owner == ownerOfInstance_.end()) {
            return;  // not played by this controller (or already gone)
        }
        // Copied because erasing the instance below destroys the map's string while the id is
        // still needed to erase the sound.
        const std::string ownerId = owner->second;
        ActiveSound& sound = active_.at(ownerId);
        metrics = sound.metrics;
        // The flags describe the instance that bears the sound's own id; reports about overlapped
        // copies leave them alone. Another state, such as playing again, clears both.
        if (instanceId == ownerId) {
            sound.paused = state == static_cast<std::int32_t>(SoundPlayState::Paused);
            sound.fadingOut = state == static_cast<std::int32_t>(SoundPlayState::Stopping);
        }
        if (endsPlayback(state)) {
            // A restart reuses the engine id, so the end of the old run must not unregister the
            // new one. After two quick restarts the count is 2: the first two end reports use it
            // up and the third removes the instance. The listener hears of all three.
            if (auto stale = staleStops_.find(instanceId); stale != staleStops_.end()) {
                if (--stale->second == 0) {
                    staleStops_.erase(stale);
                }
            } else {
                std::erase(sound.instances, instanceId);
                ownerOfInstance_.erase(instanceId);
                if (sound.instances.empty()) {
                    active_.erase(ownerId);
                }
            }
        }
    }
    std::lock_guard notifying(listenerMutex_);
    if (listener_ != nullptr) {
        listener_->onSoundStateChanged(instanceId, state, metrics);
    }
}

Result<void> SoundboardController::play(const PlaySoundSettings& settings, const nlohmann::json& metrics) {
    std::lock_guard request(requestMutex_);
    try {
        // value_or returns a temporary, whose life this reference extends to the end of the block.
        // A request with a reproduction id skips the check for an active sound and starts under
        // that id, whatever mode it asks for.
        const std::string& engineId = settings.reproductionId.value_or(settings.id);
        if (!settings.reproductionId) {
            std::optional<ActiveSound> activeSound;
            {
                // A snapshot is taken because the lock can't be kept through the engine calls in
                // applyMode; reports may change the entry meanwhile.
                std::lock_guard lock(stateMutex_);
                if (const auto found = active_.find(settings.id); found != active_.end()) {
                    activeSound = found->second;
                }
            }
            if (activeSound) {
                return applyMode(settings.id, *activeSound, settings, metrics);
            }
        }
        // The loop flag goes into the registered settings too, so a later restart from them loops
        // as well.
        PlaySoundSettings started = settings;
        started.options.loop =
            settings.options.loop || settings.options.reproductionMode == ReproductionMode::playLoopOnPress;
        if (auto result = startRegistered(engineId, engineId, started, metrics); !result) {
            return result;
        }
        spdlog::info("[{}] Add sound to activeSounds container, id={}", soundboardLogTag, engineId);
        return {};
    } catch (const std::exception& exception) {
        return Error(ErrorCode::DeviceOrStreamFailure,
                     fmt::format("Can't play a sound={} due to internal exception={}", settings.id, exception.what()));
    }
}

// Handles a play request for a sound that is already active. Restarts use the settings registered
// at its first play, so a new volume or path in this request has no effect there; an overlapped
// copy does use the new settings.
Result<void> SoundboardController::applyMode(const std::string& id, const ActiveSound& sound,
                                             const PlaySoundSettings& settings, const nlohmann::json& metrics) {
    const ReproductionMode requested = settings.options.reproductionMode;
    if (requested != sound.mode) {
        return Error(ErrorCode::InvalidValue,
                     fmt::format("Can't handle different reproductionMode of already active sound, id={}, "
                                 "currentReproductionMode={}, newReproductionMode={}. Stop the sound before "
                                 "changing the reproduction mode",
                                 id, reproductionModeName(sound.mode), reproductionModeName(requested)));
    }
    switch (requested) {
        case ReproductionMode::playRestart: return restartInstance(id, sound.settings);
        case ReproductionMode::playPause: return togglePause(id, sound);
        case ReproductionMode::playStop:
            // A press during the fade-out counts as a wish to hear the sound again, not as a
            // second stop.
            return sound.fadingOut ? restartInstance(id, sound.settings) : stopOrReplay(id, sound.settings);
        case ReproductionMode::playOverlap: {
            std::uint32_t overlap = 0;
            {
                std::lock_guard lock(stateMutex_);
                overlap = ++active_.at(id).overlapCount;
            }
            // The counter keeps engine ids distinct: the first extra copy of "horn" is
            // "horn__overlapped__1", the next "horn__overlapped__2". The count isn't lowered when
            // a copy ends, so ids don't repeat while the entry lives.
            const std::string overlapId = fmt::format("{}__overlapped__{}", id, overlap);
            return startRegistered(id, overlapId, settings, metrics);
        }
        case ReproductionMode::playLoopOnPress: return stopInstance(id);
    }
    return Error(ErrorCode::Unsupported, fmt::format("Unsupported reproduction mode: {}", static_cast<int>(requested)));
}

Result<void> SoundboardController::startInstance(const std::string& engineId, const PlaySoundSettings& settings) {
    const auto& options = settings.options;
    const int code = kstrPlaySound(engineId.c_str(), settings.path.string().c_str(), options.volume, options.loop,
                                   options.muteVoice);
    if (code != 0) {
        return soundboardFailure(code, fmt::format("Can't play the sound={}, error_code={}", engineId, code));
    }
    return {};
}

// Leaves the registration in place; onPlayState removes it when the end is reported.
Result<void> SoundboardController::stopInstance(const std::string& engineId) {
    const int code = kstrStopSound(engineId.c_str());
    if (code != 0) {
        return soundboardFailure(code, fmt::format("Can't stop the sound={}, error_code={}", engineId, code));
    }
    return {};
}

Result<void> SoundboardController::restartInstance(const std::string& engineId, const PlaySoundSettings& settings) {
    {
        std::lock_guard lock(stateMutex_);
        // Counted before the stop is sent, because its end report can arrive before the call
        // returns and would otherwise unregister the sound.
        ++staleStops_[engineId];
    }
    // A sound the engine no longer knows has ended; the report of its end is still to come.
    if (const int code = kstrStopSound(engineId.c_str()); code != 0 && code != KSTR_SOUND_NOT_FOUND) {
        std::lock_guard lock(stateMutex_);
        // The stop failed, so no extra end is expected and the count is taken back. The entry is
        // looked up again because a report may have used it up since.
        if (auto stale = staleStops_.find(engineId); stale != staleStops_.end() && --stale->second == 0) {
            staleStops_.erase(stale);
        }
        return soundboardFailure(code, fmt::format("Can't stop the sound={}, error_code={}", engineId, code));
    }
    return startInstance(engineId, settings);
}

// Not found means the sound ended by itself before its report was processed, so there is nothing
// to stop and the press starts it anew. restartInstance then accounts for the report still due.
Result<void> SoundboardController::stopOrReplay(const std::string& engineId, const PlaySoundSettings& settings) {
    if (const int code = kstrStopSound(engineId.c_str()); code != KSTR_SOUND_NOT_FOUND) {
        return code == 0
                   ? Result<void>{}
                   : soundboardFailure(code, fmt::format("Can't stop the sound={}, error_code={}", engineId, code));
    }
    return restartInstance(engineId, settings);
}

Result<void> SoundboardController::togglePause(const std::string& id, const ActiveSound& sound) {
    const bool paused = sound.paused;
    const int code = paused ? kstrResumeSound(id.c_str()) : kstrPauseSound(id.c_str());
    if (code == KSTR_SOUND_NOT_FOUND) {
        return restartInstance(id, sound.settings);
    }
    if (code != 0) {
        return soundboardFailure(code, paused ? fmt::format("Can't resume the sound={}, error_code={}", id, code)
                                              : fmt::format("Can't pause the sound={}, error_code={}", id, code));
    }
    // The flag is set without waiting for the report, so a quick second press toggles the right
    // way. The sound may have ended during the engine call, hence the new lookup.
    std::lock_guard lock(stateMutex_);
    if (auto found = active_.find(id); found != active_.end()) {
        found->second.paused = !paused;
    }
    return {};
}

Result<void> SoundboardController::startRegistered(const std::string& id, const std::string& engineId,
                                                   const PlaySoundSettings& settings, const nlohmann::json& metrics) {
    // Registered before the start, since onPlayState drops reports for unknown instances and the
    // first may come while the engine call is still running. A failed start is undone.
    registerInstance(id, engineId, settings, metrics);
    if (auto result = startInstance(engineId, settings); !result) {
        unregisterInstance(id, engineId);
        return result;
    }
    return {};
}

void SoundboardController::unregisterInstance(const std::string& id, const std::string& engineId) {
    std::lock_guard lock(stateMutex_);
    ownerOfInstance_.erase(engineId);
    if (const auto sound = active_.find(id); sound != active_.end()) {
        std::erase(sound->second.instances, engineId);
        if (sound->second.instances.empty()) {
            active_.erase(sound);
        }
    }
}

void SoundboardController::registerInstance(const std::string& id, const std::string& engineId,
                                            const PlaySoundSettings& settings, const nlohmann::json& metrics) {
    std::lock_guard lock(stateMutex_);
    // An existing entry keeps the mode, settings and metrics of its first play, so reports about
    // overlapped copies carry the first play's metrics.
    auto [entry, added] = active_.try_emplace(id);
    ActiveSound& sound = entry->second;
    if (added) {
        sound.mode = settings.options.reproductionMode;
        sound.settings = settings;
        sound.metrics = metrics;
    }
    // The id may already be listed, for instance when a reproduction id is played again; a
    // duplicate would be wiped together with its twin at the first end.
    if (std::find(sound.instances.begin(), sound.instances.end(), engineId) == sound.instances.end()) {
        sound.instances.push_back(engineId);
    }
    ownerOfInstance_[engineId] = id;
}

Result<void> SoundboardController::setVolume(const std::string& id, float volume) {
    std::lock_guard request(requestMutex_);
    try {
        // An active sound's id reaches all its instances. Another id, such as that of one
        // overlapped copy, goes to the engine as it is. The first failure ends the loop, leaving
        // later instances at their old volume.
        std::vector<std::string> targets{id};
        {
            std::lock_guard lock(stateMutex_);
            if (const auto found = active_.find(id); found != active_.end()) {
                targets = found->second.instances;
            }
        }
        for (const auto& target : targets) {
            if (const int code = kstrSetSoundVolume(target.c_str(), volume); code != 0) {
                const auto description =
                    fmt::format("Can't update a soundboard sound volume for id={}, error_code={}", target, code);
                // A sound that has ended, or never played, has no volume to set: nothing went wrong.
                if (code == KSTR_SOUND_NOT_FOUND) {
                    spdlog::info("[{}] {}", soundboardLogTag, description);
                    return engineError(code, description);
                }
                return soundboardFailure(code, description);
            }
        }
        return {};
    } catch (const std::exception& exception) {
        return Error(
            ErrorCode::DeviceOrStreamFailure,
            fmt::format("Can't set sound volume for id={} due to internal exception={}", id, exception.what()));
    }
}

Result<void> SoundboardController::stopAll() {
    std::lock_guard request(requestMutex_);
    std::vector<std::string> instances;
    {
        // Ids are copied out because end reports erase from this map while the stops are being
        // sent.
        std::lock_guard lock(stateMutex_);
        for (const auto& [instance, owner] : ownerOfInstance_)
            instances.push_back(instance);
    }
    Result<void> outcome;
    for (const std::string& instance : instances) {
        // One that ended meanwhile has its end report on the way.
        if (const int code = kstrStopSound(instance.c_str()); code != 0 && code != KSTR_SOUND_NOT_FOUND && outcome) {
            outcome = soundboardFailure(code, fmt::format("Can't stop the sound={}, error_code={}", instance, code));
        }
    }
    spdlog::info("[{}] Stopped all sounds, count={}", soundboardLogTag, instances.size());
    return outcome;
}

}  // namespace kestrane::audioagent

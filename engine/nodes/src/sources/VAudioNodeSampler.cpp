/*
 * Starts the selected sound file on request and limits how many sound at once. A play request is
 * only marked in setParameter; the next block first handles the stop reports, then lets admitSound
 * decide by policy_ whether the new sound starts, waits, is refused or pushes out others. Waiting
 * sounds sit in a ring buffer, from which drainReports starts one for each sound that stops.
 * Options not set on an item fall back to the node's own values.
 */
#include "kestrane/nodes/sources/VAudioNodeSampler.hpp"

#include "kestrane/core/Exceptions.hpp"
#include "kestrane/graph/ContainerMessages.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/NodeSettings.hpp"

#include <array>
#include <cmath>
#include <string>

namespace kestrane::core::nodes {
namespace {

using soundboard::SoundHandle;
using soundboard::SoundPlayState;

// setParameterString casts the index of a match to Policy, so the names must stand in the order of
// that enumeration.
constexpr std::array<std::string_view, 4> policyNames{names::samplerPolicyDrop, names::samplerPolicyQueue,
                                                      names::samplerPolicyStopOldest, names::samplerPolicyStopNewest};

}  // namespace

// The node takes every number itself (setParameter handles its ids without the base).
constexpr Setting VAudioNodeSampler::settings[] = {
    switchSetting(names::samplerPlay, playId, false).appliedByNode(),
    switchSetting(names::samplerStop, stopId, false).appliedByNode(),
    wholeNumberSetting(names::samplerMaxSounds, maxSoundsId, 1, 9999, 1).appliedByNode(),
    textSetting(names::samplerPolicy, policyId),
    {names::selection, selectionId, SettingKind::WholeNumber, false, 0.0, 0.0, -1.0, SettingRule::byNode, {}},
    numberSetting(names::soundVolume, volumeId, 0.0f, 1.0f, 0.0f).appliedByNode(),
    textSetting(names::samplerTag, tagId),
    numberSetting(names::playbackRate, rateId, 0.1f, 10.0f, 1.0f).appliedByNode(),
    numberSetting(names::playbackTempo, tempoId, 0.1f, 10.0f, 1.0f).appliedByNode(),
};

// Reserves room for soundLimit sounds, of which up to stretchedSoundLimit come from the pool for
// stretched playback.
VAudioNodeSampler::VAudioNodeSampler(const NodeConstructorContext& context)
    : VAudioNodeSamplerBase(context, soundLimit, stretchedSoundLimit),
      play_(settings[0]),
      stop_(settings[1]),
      maxSounds_(settings[2]),
      policyName_(settings[3]),
      selectionSetting_(settings[4]),
      volume_(settings[5]),
      tag_(settings[6]),
      rate_(settings[7]),
      tempo_(settings[8]) {
    registerSettings(settings,
                     {&play_, &stop_, &maxSounds_, &policyName_, &selectionSetting_, &volume_, &tag_, &rate_, &tempo_});
}

std::string_view VAudioNodeSampler::getTypeName() const { return "VAudioNodeSampler"; }

std::string_view VAudioNodeSampler::getVersion() const { return "2.0.1"; }

void VAudioNodeSampler::addChild(FAudioNode* child, int) {
    if (child == nullptr) {
        throw exceptions::AudioGraphException(containermessages::nullChild);
    }
    if (child->getTypeName() != "FilePlayer") {
        throw exceptions::AudioGraphException("VAudioNodeSampler takes only FilePlayer nodes as items, not " +
                                              std::string(child->getTypeName()));
    }
    addFileItem(static_cast<FilePlayer*>(child));
}

// Searches the direct items in the order they were added, so the first of several equal names is
// returned, and null if there is none.
FAudioNode* VAudioNodeSampler::findChild(std::string name, bool) const {
    for (std::size_t i = 0; i < getItemCount(); ++i) {
        if (itemAt(i)->getName() == name) {
            return itemAt(i);
        }
    }
    return nullptr;
}

int VAudioNodeSampler::setParameterString(int id, std::string_view text) {
    if (id == policyId) {
        policyName_.value = std::string(text);
        // An unknown name selects drop and does not keep the previous policy.
        policy_ = drop;
        for (std::size_t i = 0; i < policyNames.size(); ++i) {
            if (policyNames[i] == text) {
                policy_ = static_cast<Policy>(i);
            }
        }
        return id;
    }
    return VAudioNodeSamplerBase::setParameterString(id, text);
}

int VAudioNodeSampler::setParameter(int id, float value) {
    // Works as a range test, so the ids from playId to tempoId must be consecutive and belong to
    // this node alone.
    if (id < playId || id > tempoId) {
        return VAudioNodeSamplerBase::setParameter(id, value);
    }
    switch (id) {
        case playId:
            // Only exactly 1 counts as a request. The sound starts in the next block, so a
            // selection made between the two still applies to it.
            if (value == 1.0f) {
                playPending_ = true;
            }
            return id;
        case stopId:
            if (value == 1.0f) {
                player().stopAllNow();
            }
            return id;
        case maxSoundsId: maxSounds_.setValueClamped(value); return id;
        case selectionId:
            // Selections are counted from 1 outside and from 0 inside: 2 selects index 1. Any
            // other value keeps the old selection but withdraws a pending play, so the old item is
            // not played by mistake.
            if (value >= 1.0f && value <= static_cast<float>(getItemCount())) {
                selection_ = static_cast<std::int64_t>(value) - 1;
            } else {
                playPending_ = false;
            }
            return id;
        case volumeId: defaultVolume_ = value; return id;
        case tagId: return id;
        case rateId: rate_.setValueClamped(value); return id;
        case tempoId: tempo_.setValueClamped(value); return id;
        default: return -1;
    }
}

void VAudioNodeSampler::makeSoundOptions(SoundHandle handle, soundboard::SoundOptions& options) {
    // The base fills in the shared options; rate and tempo are then added, each from the item if
    // it has one set and otherwise from the node.
    VAudioNodeSamplerBase::makeSoundOptions(handle, options);
    const FilePlayer* item = fileItemAt(static_cast<std::size_t>(selection_));
    options.rate = item->isSet(FilePlayer::rateId) ? item->rate() : rate_.value;
    options.tempo = item->isSet(FilePlayer::tempoId) ? item->tempo() : tempo_.value;
}

void VAudioNodeSampler::processMono(float* samples, std::size_t frames) noexcept {
    // Reports come first, so a waiting sound takes a freed place before a new request is
    // considered.
    drainReports();
    if (playPending_) {
        playSelected();
    }
    processMonoBlock(samples, frames);
}

void VAudioNodeSampler::processStereo(float* left, float* right, std::size_t frames) noexcept {
    if (isMono()) {
        processStereoAsMono(left, right, frames);
        return;
    }
    drainReports();
    if (playPending_) {
        playSelected();
    }
    processStereoBlock(left, right, frames);
}

void VAudioNodeSampler::playSelected() {
    if (hasValidSelection()) {
        const SoundHandle handle = handleAt(static_cast<std::size_t>(selection_));
        if (admitSound(handle)) {
            playSound(handle);
        }
    } else {
        logInvalidSelection();
    }
    // The request is used up whether or not the sound was admitted; a refused one is not tried
    // again.
    playPending_ = false;
}

// Returns true if the caller should start the sound now. A queued sound also gives false, because
// drainReports starts it later.
bool VAudioNodeSampler::admitSound(SoundHandle handle) {
    const std::size_t playing = player().getActiveCount(false);
    const auto maximum = static_cast<std::size_t>(maxSounds_.value);
    if (playing < maximum) {
        return true;
    }
    switch (policy_) {
        case drop: return false;
        case queue:
            // The counters only grow, and their difference is the number waiting; the modulo finds
            // the slot, so with a capacity of 4, counter 5 would use slot 1. When the ring is full
            // the sound is dropped.
            if (waitingWrite_ - waitingRead_ < waitingCapacity) {
                waiting_[waitingWrite_ % waitingCapacity] = handle;
                ++waitingWrite_;
            }
            return false;
        case stopOldest:
        case stopNewest: fadeOutToMakeRoom(playing); return true;
    }
    return true;
}

// Fades out playing - maximum + 1 sounds, the oldest or the newest, so that the new one fits.
void VAudioNodeSampler::fadeOutToMakeRoom(std::size_t playing) {
    player().purgeFinished();
    soundboard::SoundPlayStateSnapshot snapshot;
    player().readPlayState(snapshot);
    // As large as the snapshot itself, so count cannot run past the end.
    std::array<SoundHandle, std::tuple_size_v<soundboard::SoundPlayStateSnapshot>> sounding{};
    std::size_t count = 0;
    for (const auto& entry : snapshot) {
        if (entry.handle != 0 && entry.state == SoundPlayState::Playing) {
            sounding[count++] = entry.handle;
        }
    }
    // With a maximum of 3 and 3 playing, one sound has to go; after lowering the maximum from 4 to
    // 2 with 4 playing, three do. The subtraction cannot wrap because admitSound calls this only
    // at or above the maximum, and count caps the result if fewer were found.
    const std::size_t excess = std::min(count, playing - static_cast<std::size_t>(maxSounds_.value) + 1);
    for (std::size_t i = 0; i < excess; ++i) {
        // Relies on the snapshot listing the oldest sound first.
        player().fadeOutNow(policy_ == stopOldest ? sounding[i] : sounding[count - 1 - i]);
    }
}

void VAudioNodeSampler::drainReports() {
    AudioNodeCommander::Report report;
    while (reports_.take(report)) {
        if (!isStopReport(report)) {
            continue;
        }
        // One start per stop keeps the number of sounds within the limit. If two sounds stop and
        // one is waiting, one starts and the graph is notified twice.
        if (waitingRead_ != waitingWrite_) {
            const SoundHandle handle = waiting_[waitingRead_ % waitingCapacity];
            ++waitingRead_;
            playSound(handle);
        }
        notifyGraph(endParameter_.value);
    }
}

}  // namespace kestrane::core::nodes

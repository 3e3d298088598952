/*
 * Plays its items one after another for a number of rounds, where an item is a sound file or
 * another playlist. Parameter calls only record what is wanted; the work happens at the start of
 * each processed block. There drainReports turns the player's stop reports into advance calls and
 * applies at most one pending stop, restart or next, after which processBlock starts the selected
 * item once its delay is over and mixes the sound. selection_, elapsedMs_ and playPending_ tie
 * these steps together.
 */
#include "kestrane/nodes/sources/VAudioNodePlaylist.hpp"

#include "kestrane/core/Exceptions.hpp"
#include "kestrane/graph/ContainerMessages.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/NodeSettings.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string>

namespace kestrane::core::nodes {

// Bound by index in the constructor, so inserting an entry shifts the index of each one after it.
constexpr Setting VAudioNodePlaylist::settings[] = {
    textSetting(names::playlistItemEndParameter, itemEndParameterId),
    numberSetting(names::playlistRounds, roundsId, 0.0f, std::numeric_limits<float>::max(), 1.0f),
    switchSetting(names::playlistPlaying, playingId, true).appliedByNode(),
    switchSetting(names::playlistPaused, pausedId, false).appliedByNode(),
    switchSetting(names::playlistRestart, restartId, false).appliedByNode(),
    wholeNumberSetting(names::playlistRestartCondition, restartConditionId, 0, 4, 0),
    switchSetting(names::playlistRestartFlag, restartFlagId, false),
    switchSetting(names::playlistNext, nextId, false).appliedByNode(),
    wholeNumberSetting(names::playlistNextCondition, nextConditionId, 0, 4, 0),
    switchSetting(names::playlistNextFlag, nextFlagId, false),
    switchSetting(names::playlistStop, stopId, false).appliedByNode(),
    wholeNumberSetting(names::playlistStopCondition, stopConditionId, 0, 4, 0),
    switchSetting(names::playlistStopFlag, stopFlagId, false),
    numberSetting(names::playlistDelay, delayId, -2000.0f, 2000.0f, 0.0f, "Milliseconds before each item starts"),
    textSetting(names::playlistText, textId),
};

VAudioNodePlaylist::VAudioNodePlaylist(const NodeConstructorContext& context)
    : VAudioNodeSamplerBase(context, soundLimit),
      itemEndParameter_(settings[0]),
      roundCount_(settings[1]),
      playing_(settings[2]),
      paused_(settings[3]),
      restart_(settings[4]),
      restartCondition_(settings[5]),
      restartFlag_(settings[6]),
      next_(settings[7]),
      nextCondition_(settings[8]),
      nextFlag_(settings[9]),
      stop_(settings[10]),
      stopCondition_(settings[11]),
      stopFlag_(settings[12]),
      delay_(settings[13]),
      text_(settings[14]) {
    registerSettings(
        settings, {&itemEndParameter_, &roundCount_, &playing_, &paused_, &restart_, &restartCondition_, &restartFlag_,
                   &next_, &nextCondition_, &nextFlag_, &stop_, &stopCondition_, &stopFlag_, &delay_, &text_});
    // The first item is due from the first block on, without a play request. With no items,
    // playSelected logs index 0 once and clears the request.
    selection_ = 0;
    playPending_ = true;
}

std::string_view VAudioNodePlaylist::getTypeName() const { return "VAudioNodePlaylist"; }

std::string_view VAudioNodePlaylist::getVersion() const { return "2.0.1"; }

// The type name decides both the cast and the kind of item. nestedAtSelection later relies on it:
// an item without a sound is a VAudioNodePlaylist and nothing else.
void VAudioNodePlaylist::addChild(FAudioNode* child, int) {
    if (child == nullptr) {
        throw exceptions::AudioGraphException(containermessages::nullChild);
    }
    if (child->getTypeName() == "FilePlayer") {
        addFileItem(static_cast<FilePlayer*>(child));
    } else if (child->getTypeName() == "VAudioNodePlaylist") {
        addSoundlessItem(child);
    } else {
        throw exceptions::AudioGraphException(
            "VAudioNodePlaylist takes only FilePlayer and VAudioNodePlaylist nodes as items, not " +
            std::string(child->getTypeName()));
    }
}

int VAudioNodePlaylist::setParameterEx(int id, std::string_view value, std::string_view) {
    switch (id) {
        case endParameterId: endParameter_.value = std::string(value); return id;
        case itemEndParameterId: itemEndParameter_.value = std::string(value); return id;
        case textId: text_.value = std::string(value); return id;
        default: return -1;
    }
}

int VAudioNodePlaylist::setParameterString(int id, std::string_view text) {
    if (id == itemEndParameterId) {
        itemEndParameter_.value = std::string(text);
    }
    return -1;
}

int VAudioNodePlaylist::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    // Id 0 goes on to the switch even when the base has handled it, because a value of 0 must also
    // stop the sounds here.
    if (handled != -1 && handled != 0) {
        return handled;
    }
    switch (id) {
        case 0:
            if (value == 0.0f) {
                player().stopAllNow();
            }
            return id;
        case playingId:
            // Playing and paused are switched as a pair, and only by a nonzero value; sending 0 to
            // either one changes nothing.
            if (value != 0.0f && !playing_.value) {
                playing_.value = true;
                paused_.value = false;
            }
            return id;
        case pausedId:
            if (value != 0.0f && !paused_.value) {
                paused_.value = true;
                playing_.value = false;
            }
            return id;
        case restartId:
            restart_.value = value != 0.0f;
            // The request stays set until runAction carries it out, so a 1 followed by a 0 before
            // the next block still restarts. Next and stop behave the same way.
            restartPending_ = restartPending_ || restart_.value;
            return id;
        case nextId:
            next_.value = value != 0.0f;
            nextPending_ = nextPending_ || next_.value;
            return id;
        case stopId:
            stop_.value = value != 0.0f;
            stopPending_ = stopPending_ || stop_.value;
            return id;
        default: return -1;
    }
}

// Returns the selected item if it is a playlist, and null for a sound file or an invalid
// selection. The noSound handle is what tells the two kinds apart.
VAudioNodePlaylist* VAudioNodePlaylist::nestedAtSelection() const {
    if (!hasValidSelection()) {
        return nullptr;
    }
    return handleAt(static_cast<std::size_t>(selection_)) == noSound
               ? static_cast<VAudioNodePlaylist*>(itemAt(static_cast<std::size_t>(selection_)))
               : nullptr;
}

template <class Block, class Nested>
void VAudioNodePlaylist::processBlock(std::size_t frames, Block&& block, Nested&& nested) {
    // Comes first because it may change the selection and reset elapsedMs_, which the steps below
    // use.
    drainReports();
    // Time is counted in whole blocks, this one included. With 480 frames at 48000 Hz a block adds
    // 10 ms, so after a reset a delay of 25 ms ends in the third block, at 30 ms. A negative delay
    // is over at once.
    elapsedMs_ += static_cast<float>(frames) * 1000.0f / sampleRate_;
    bool nestedPlayed = false;
    if (playPending_) {
        if (elapsedMs_ >= delay_.value) {
            playSelected();
        }
    } else if (VAudioNodePlaylist* current = nestedAtSelection(); nestedActive_ && current != nullptr) {
        // Reached only when no start is pending, so a nested playlist started by playSelected is
        // first heard in the following block.
        nested(*current);
        nestedPlayed = true;
    }
    // A nested playlist's block stays, with this playlist's own sounds added.
    block(nestedPlayed);
}

void VAudioNodePlaylist::processMono(float* samples, std::size_t frames) noexcept {
    // Returning here leaves the buffer untouched, stops elapsedMs_ and lets the reports wait until
    // playing resumes.
    if (!playing_.value) {
        return;
    }
    processBlock(
        frames, [&](bool mixOver) { processMonoBlock(samples, frames, mixOver); },
        [&](VAudioNodePlaylist& nested) { nested.processMono(samples, frames); });
}

void VAudioNodePlaylist::processStereo(float* left, float* right, std::size_t frames) noexcept {
    if (isMono()) {
        processStereoAsMono(left, right, frames);
        return;
    }
    if (!playing_.value) {
        return;
    }
    processBlock(
        frames, [&](bool mixOver) { processStereoBlock(left, right, frames, mixOver); },
        [&](VAudioNodePlaylist& nested) { nested.processStereo(left, right, frames); });
}

void VAudioNodePlaylist::playSelected() {
    if (!hasValidSelection()) {
        logInvalidSelection();
    } else if (VAudioNodePlaylist* nested = nestedAtSelection()) {
        // A nested playlist plays its own items; this one waits for it to finish.
        nestedActive_ = !nested->isFinished();
    } else {
        playSound(handleAt(static_cast<std::size_t>(selection_)));
    }
    // Cleared after a failed attempt too, so an invalid selection is logged once and not in each
    // block.
    playPending_ = false;
}

void VAudioNodePlaylist::advance() {
    // The modulo below would divide by zero on an empty list.
    if (getItemCount() == 0) {
        return;
    }
    elapsedMs_ = 0.0f;
    selection_ = (selection_ + 1) % static_cast<std::int64_t>(getItemCount());
    // Returning to the first item completes a round. With three items and a round count of 2, the
    // first wrap gives 1 and playback goes on; the second gives 2 and ends it.
    if (selection_ == 0) {
        ++rounds_;
    }
    if (static_cast<float>(rounds_) >= roundCount_.value) {
        // At the end the graph is told and no start is requested. finished_ is also what an
        // enclosing playlist looks at to move on.
        notifyGraph(endParameter_.value);
        finished_ = true;
        return;
    }
    // A nested playlist is activated directly, without playPending_, and can play in this same
    // block; a sound file goes through playPending_ and its delay.
    if (const VAudioNodePlaylist* nested = nestedAtSelection()) {
        nestedActive_ = !nested->isFinished();
    } else {
        playPending_ = true;
    }
}

// Takes all waiting reports before any pending action, since an action may depend on an item
// having ended in this block.
void VAudioNodePlaylist::drainReports() {
    bool itemEnded = false;
    AudioNodeCommander::Report report;
    while (reports_.take(report)) {
        // Sounds stopped by an action of the previous block do not end the item the action started.
        if (isStopReport(report) && !restartDone_ && !nextDone_ && !stopDone_) {
            notifyGraph(itemEndParameter_.value);
            advance();
            itemEnded = true;
        }
    }
    // Also clears the done flags tested in the loop above, so they cover just the one drain after
    // an action.
    applyPendingAction(itemEnded);
    // A nested playlist sends no stop report to this node, so its end is found by asking it. Once
    // this playlist has finished, the check no longer advances it.
    if (const VAudioNodePlaylist* nested = nestedAtSelection();
        !finished_ && nested != nullptr && nested->isFinished()) {
        advance();
    }
}

// Tells whether a pending action may run now. Each action has a condition and a flag of its own,
// and a false result leaves the request pending for the next block.
bool VAudioNodePlaylist::conditionHolds(Action action, bool itemEnded) const {
    const VariableInteger& condition = action == Action::stop      ? stopCondition_
                                       : action == Action::restart ? restartCondition_
                                                                   : nextCondition_;
    const VariableBoolean& flag = action == Action::stop      ? stopFlag_
                                  : action == Action::restart ? restartFlag_
                                                              : nextFlag_;
    switch (condition.value) {
        case now: return true;
        case atItemEnd: return itemEnded;
        case onFlag: return flag.value;
        case atMarker: {
            const FilePlayer* item = hasValidSelection() ? fileItemAt(static_cast<std::size_t>(selection_)) : nullptr;
            // A nested playlist is not a FilePlayer and has no markers, so a marker condition does
            // not hold while one is selected.
            if (item == nullptr) {
                return false;
            }
            const int list = action == Action::stop      ? FilePlayer::stopMarkersId
                             : action == Action::restart ? FilePlayer::restartMarkersId
                                                         : FilePlayer::nextMarkersId;
            // elapsedMs_ includes the delay, while markers count from the start of the item: with
            // a delay of 500 ms, a marker at 2000 is reached when elapsedMs_ is 2500.
            const float itemTime = elapsedMs_ - delay_.value;
            const std::vector<float>& markers = item->markersFor(list);
            return std::any_of(markers.begin(), markers.end(), [itemTime](float marker) { return itemTime >= marker; });
        }
        default: return false;
    }
}

void VAudioNodePlaylist::applyPendingAction(bool itemEnded) {
    restartDone_ = nextDone_ = stopDone_ = false;
    // Stop goes before restart and restart before next. Only the first pending one is tested, so a
    // stop still waiting for its condition holds back the other two.
    const Action action = stopPending_      ? Action::stop
                          : restartPending_ ? Action::restart
                          : nextPending_    ? Action::next
                                            : Action::none;
    if (action != Action::none && conditionHolds(action, itemEnded)) {
        runAction(action);
    }
}

// Carries out one action and clears its request. Its done flag makes the next drainReports ignore
// the stop reports caused by stopAllNow below, which would otherwise advance past the item just
// chosen.
void VAudioNodePlaylist::runAction(Action action) {
    switch (action) {
        case Action::restart:
            selection_ = 0;
            rounds_ = 0;
            restartDone_ = true;
            restartPending_ = false;
            playPending_ = true;
            break;
        case Action::next: {
            if (getItemCount() == 0) {
                return;
            }
            const std::int64_t following = (selection_ + 1) % static_cast<std::int64_t>(getItemCount());
            if (following == 0 && static_cast<float>(++rounds_) >= roundCount_.value) {
                return;  // past the last round: the request waits
            }
            selection_ = following;
            nextDone_ = true;
            nextPending_ = false;
            playPending_ = true;
            break;
        }
        case Action::stop:
            selection_ = 0;
            stopDone_ = true;
            stopPending_ = false;
            // Unlike the other two actions, stop cancels a pending start, so the playlist rests on
            // its first item until another request comes.
            playPending_ = false;
            break;
        case Action::none: return;
    }
    elapsedMs_ = 0.0f;
    // Only ends the rendering of a nested playlist; its own selection and rounds are left as they
    // are.
    nestedActive_ = false;
    player().stopAllNow();
}

}  // namespace kestrane::core::nodes

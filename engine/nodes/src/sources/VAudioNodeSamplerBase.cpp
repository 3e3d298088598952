/*
 * Holds the items, decoded sounds and player that the sampler and the playlist share. Items enter
 * through addFileItem or addSoundlessItem and are kept in three parallel lists, which selection_
 * indexes. A derived node calls playSound to start the selected item with options gathered from
 * the item and the node, then processMonoBlock or processStereoBlock to run the player and mix its
 * output. State changes come back through reports_, which the derived nodes drain themselves.
 */
#include "kestrane/nodes/sources/VAudioNodeSamplerBase.hpp"

#include "kestrane/core/BackgroundSounds.hpp"
#include "kestrane/core/EngineLog.hpp"
#include "kestrane/core/Exceptions.hpp"
#include "kestrane/graph/AudioGraph.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/NodeSettings.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string>

namespace kestrane::core::nodes {
namespace {

using soundboard::SoundHandle;
using soundboard::SoundPlayState;

// Never 0 (no sound) nor noSound.
SoundHandle instanceHandle(SoundHandle item, std::uint64_t instance) {
    // Gives each start of an item a handle of its own, so one file can sound several times at
    // once. The multiplier is odd, so in 64-bit arithmetic two different instances of an item
    // cannot give the same product.
    const SoundHandle mixed = (item ^ (instance + 0x9e3779b97f4a7c15ULL)) * 0x100000001b3ULL;
    return mixed == 0 || mixed == VAudioNodeSamplerBase::noSound ? 1 : mixed;
}

// Over the block's own samples (clamped), or in their place.
void addMix(float* samples, const float* mix, std::size_t frames, bool mixOver) {
    if (!mixOver) {
        std::copy_n(mix, frames, samples);
        return;
    }
    for (std::size_t i = 0; i < frames; ++i) {
        samples[i] = clampSample(samples[i] + mix[i]);
    }
}

}  // namespace

// The sampler sets these itself, and the playlist, which shares them, takes none of them.
constexpr Setting VAudioNodeSamplerBase::settings[] = {
    textSetting(names::endParameter, endParameterId),
    numberSetting(names::pan, panId, -1.0f, 1.0f, 0.0f).appliedByNode(),
    wholeNumberSetting(names::soundFadeInCurve, fadeInCurveId, 1, 5, 1).appliedByNode(),
    numberSetting(names::fadeInSeconds, fadeInSecondsId, 0.001f, 10.0f, 0.002f,
                  "Seconds, for items that set none of their own")
        .appliedByNode(),
    wholeNumberSetting(names::soundFadeOutCurve, fadeOutCurveId, 1, 5, 1).appliedByNode(),
    numberSetting(names::fadeOutSeconds, fadeOutSecondsId, 0.001f, 10.0f, 0.002f,
                  "Seconds, for items that set none of their own")
        .appliedByNode(),
};

// player_ is built on library_, and library_ on the loader in files_, so the class must declare
// them in that order. The scratch buffers get their full size here, so that processing need not
// allocate them.
VAudioNodeSamplerBase::VAudioNodeSamplerBase(const NodeConstructorContext& context, std::size_t simultaneousSounds,
                                             std::size_t stretchedSounds)
    : FAudioNodeWithChildren(context),
      endParameter_(settings[0]),
      graph_(context.graph),
      pan_(settings[1]),
      fadeInCurve_(settings[2]),
      fadeInSeconds_(settings[3]),
      fadeOutCurve_(settings[4]),
      fadeOutSeconds_(settings[5]),
      files_(context.engine, context.sampleRate),
      library_(&files_.loader()),
      player_(library_, &reports_),
      scratchLeft_(maxBlockFrames),
      scratchRight_(maxBlockFrames) {
    // The items' files are decoded once, when the graph is built, and stay for the node's life.
    library_.setExpiryEnabled(false);
    // Splits the total between plain and stretched sounds. The minimum keeps the subtraction from
    // wrapping: 8 sounds with 3 stretched give 5 and 3, while 2 with 5 give 0 and 2.
    player_.reservePool(simultaneousSounds - std::min(stretchedSounds, simultaneousSounds));
    player_.reserveStretchPool(std::min(stretchedSounds, simultaneousSounds), static_cast<int>(sampleRate_));
    registerSettings(settings,
                     {&endParameter_, &pan_, &fadeInCurve_, &fadeInSeconds_, &fadeOutCurve_, &fadeOutSeconds_});
}

// Shuts the player down while the library and the report queue it points to still exist.
VAudioNodeSamplerBase::~VAudioNodeSamplerBase() { player_.shutdown(); }

std::string_view VAudioNodeSamplerBase::getTypeName() const { return "VAudioNodeSamplerBase"; }

std::string_view VAudioNodeSamplerBase::getVersion() const { return "2.0.2"; }

void VAudioNodeSamplerBase::processMono(float*, std::size_t) noexcept {}

int VAudioNodeSamplerBase::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    // Both -1 and 0 continue, since id 0 needs the extra stop in the switch even when the base
    // node has taken it.
    if (handled != -1 && handled != 0) {
        return handled;
    }
    switch (id) {
        case 0:
            if (value == 0.0f) {
                player_.stopAllNow();
            }
            return id;
        // Accepted without effect: this setting holds text, which setParameterString stores.
        case endParameterId: return id;
        case panId: pan_.setValueClamped(value); return id;
        case fadeInCurveId: fadeInCurve_.setValueClamped(value); return id;
        case fadeInSecondsId: fadeInSeconds_.setValueClamped(value); return id;
        case fadeOutCurveId: fadeOutCurve_.setValueClamped(value); return id;
        case fadeOutSecondsId: fadeOutSeconds_.setValueClamped(value); return id;
        default: return -1;
    }
}

int VAudioNodeSamplerBase::setParameterString(int id, std::string_view text) {
    if (id == endParameterId) {
        endParameter_.value = std::string(text);
    }
    return -1;
}

// Counts only the change into Stopped, so a report about a sound that was already stopped is not
// taken for another ending.
bool VAudioNodeSamplerBase::isStopReport(const AudioNodeCommander::Report& report) {
    return report.previous != SoundPlayState::Stopped && report.current == SoundPlayState::Stopped;
}

bool VAudioNodeSamplerBase::hasValidSelection() const {
    // Covers an empty list too, as no index is below a size of zero.
    return selection_ != -1 && static_cast<std::uint64_t>(selection_) < handles_.size();
}

// selection_ must point to a sound file at this time, because makeSoundOptions reads that item
// without a null check.
void VAudioNodeSamplerBase::playSound(SoundHandle handle) {
    soundboard::SoundOptions options;
    // Starting values only; makeSoundOptions replaces both fades.
    options.fadeIn = {true, 1, 0.002f, 0.0f};
    options.fadeOut = {true, 1, 0.002f, 0.0f};
    makeSoundOptions(handle, options);
    // Must follow makeSoundOptions, which sets the instanceTag that goes into the handle.
    player_.playFromPool(instanceHandle(handle, options.instanceTag), entryOf(handle), options);
}

const std::shared_ptr<soundboard::VSoundEntry>& VAudioNodeSamplerBase::entryOf(SoundHandle handle) const {
    // The function returns a reference, so the empty result needs an object that outlives the
    // call.
    static const std::shared_ptr<soundboard::VSoundEntry> none;
    const auto found = std::find(handles_.begin(), handles_.end(), handle);
    return found != handles_.end() ? entries_[static_cast<std::size_t>(found - handles_.begin())] : none;
}

// For volume, pan and fades, a value set on the item wins over the node's own. Play count and the
// start and end positions come from the item alone.
void VAudioNodeSamplerBase::makeSoundOptions(SoundHandle handle, soundboard::SoundOptions& options) {
    const FilePlayer* item = fileItemAt(static_cast<std::size_t>(selection_));
    options.fileHandle = handle;
    // Each start takes the next number, which keeps repeated plays of one item apart.
    options.instanceTag = instanceCounter_++;
    // The reports come back to this node only, which tells sounds apart by their state alone; an empty id
    // keeps the play free of allocations.
    options.muteOtherSounds = false;
    options.loop = false;
    options.muteVoice = false;
    options.sendToVAD = true;
    options.volume = item->isSet(FilePlayer::volumeId) ? item->volume() : defaultVolume_;
    options.loopCount = item->plays();
    options.startFraction = item->start();
    options.endFraction = item->end();
    const float pan = item->isSet(FilePlayer::panId) ? item->pan() : pan_.value;
    // The two gains lie on a quarter circle, so their squares add up to 1. Pan -1 gives left 1 and
    // right 0, and pan 0.5 gives about 0.38 and 0.92. At 0 the default gains of SoundOptions stay;
    // the formula would give 0.71 on both sides.
    if (pan != 0.0f) {
        const float angle = (pan + 1.0f) * std::numbers::pi_v<float> / 4.0f;
        options.leftGain = std::cos(angle);
        options.rightGain = std::sin(angle);
    }
    options.fadeIn = {true, item->isSet(FilePlayer::fadeInCurveId) ? item->fadeInCurve() : fadeInCurve_.value,
                      item->isSet(FilePlayer::fadeInSecondsId) ? item->fadeInSeconds() : fadeInSeconds_.value, 0.0f};
    options.fadeOut = {true, item->isSet(FilePlayer::fadeOutCurveId) ? item->fadeOutCurve() : fadeOutCurve_.value,
                       item->isSet(FilePlayer::fadeOutSecondsId) ? item->fadeOutSeconds() : fadeOutSeconds_.value,
                       1.0f};
}

// Works in slices because the scratch buffers hold maxBlockFrames frames. With mixOver the block
// already carries sound, which is kept and added to; without it the block is cleared first, so it
// is silent when nothing plays or the sounds are switched off.
void VAudioNodeSamplerBase::processMonoBlock(float* samples, std::size_t frames, bool mixOver) {
    // Read once, so a switch takes effect at the next block and never between two slices.
    const bool heard = backgroundSoundsEnabled();
    inSlices(frames, maxBlockFrames, [&](std::size_t offset, std::size_t count) {
        float* block = samples + offset;
        player_.process(count);
        if (!mixOver) {
            std::fill_n(block, count, 0.0f);
        }
        if (player_.getActiveCount(false) == 0) {
            return;
        }
        // Unheard, the mix is still taken, so that the player's rings stay current.
        player_.readMonitorMix(scratchLeft_.data(), scratchRight_.data(), count);
        if (heard) {
            // A mono block takes the left channel of the mix; the right one is read but not used.
            addMix(block, scratchLeft_.data(), count, mixOver);
        }
    });
}

void VAudioNodeSamplerBase::processStereoBlock(float* left, float* right, std::size_t frames, bool mixOver) {
    const bool heard = backgroundSoundsEnabled();
    inSlices(frames, maxBlockFrames, [&](std::size_t offset, std::size_t count) {
        float* blockLeft = left + offset;
        float* blockRight = right + offset;
        player_.process(count);
        if (!mixOver) {
            std::fill_n(blockLeft, count, 0.0f);
            std::fill_n(blockRight, count, 0.0f);
        }
        // Nothing to add: the slice stays silent, or keeps what a nested playlist wrote.
        if (player_.getActiveCount(false) == 0) {
            return;
        }
        player_.readMonitorMix(scratchLeft_.data(), scratchRight_.data(), count);
        if (heard) {
            addMix(blockLeft, scratchLeft_.data(), count, mixOver);
            addMix(blockRight, scratchRight_.data(), count, mixOver);
        }
    });
}

void VAudioNodeSamplerBase::adoptChild(std::shared_ptr<FAudioNode>, int) {
    // The lists are read while processing, without a lock here, so children offered this way are
    // refused.
    throw exceptions::AudioGraphException(std::string(getTypeName()) + " takes items only while its voice is built");
}

void VAudioNodeSamplerBase::addFileItem(FilePlayer* item) {
    // Keyed by the full path: items of one file name in different folders are different sounds.
    const SoundHandle handle =
        library_.addSound(pathToUtf8(item->getFile()), item->getFile(), static_cast<int>(sampleRate_));
    // Keeping the entry next to the handle lets playSound find it through entryOf, without asking
    // the library.
    addItem(item, handle, library_.getSound(handle));
}

// For a nested playlist, which makes its own sound: the noSound handle marks it and there is no
// entry to play.
void VAudioNodeSamplerBase::addSoundlessItem(FAudioNode* child) { addItem(child, noSound, nullptr); }

void VAudioNodeSamplerBase::addItem(FAudioNode* item, SoundHandle handle,
                                    std::shared_ptr<soundboard::VSoundEntry> entry) {
    // All three lists get their space before any of them grows. If an allocation here throws, none
    // has changed and one index still means the same item in each.
    handles_.reserve(handles_.size() + 1);
    entries_.reserve(entries_.size() + 1);
    items_.reserve(items_.size() + 1);
    handles_.push_back(handle);
    entries_.push_back(std::move(entry));
    // From here on the list owns the item, which arrived as a plain pointer.
    items_.emplace_back(item);
}

// Gives null for an item that is not a FilePlayer. The index is not checked, so callers test the
// selection first.
FilePlayer* VAudioNodeSamplerBase::fileItemAt(std::size_t index) const {
    return dynamic_cast<FilePlayer*>(items_[index].get());
}

void VAudioNodeSamplerBase::notifyGraph(const std::string& parameterName) {
    // An empty name means that no graph parameter was chosen, and a node without a graph has
    // nobody to tell.
    if (!parameterName.empty() && graph_ != nullptr) {
        graph_->queueParameterValue(parameterName, 1.0f);
    }
}

void VAudioNodeSamplerBase::logInvalidSelection() const {
    // Called while processing, so the text is built in a fixed array and needs no allocation. The
    // prefix takes 21 characters and the longest number 20, which fits in 64. A selection of -1 is
    // printed as 18446744073709551615 because of the unsigned cast.
    std::array<char, 64> line{};
    constexpr std::string_view prefix = "Invalid sound index: ";
    std::copy(prefix.begin(), prefix.end(), line.begin());
    const auto written =
        std::to_chars(line.data() + prefix.size(), line.data() + line.size(), static_cast<std::uint64_t>(selection_));
    EngineLog::queueError(std::string_view(line.data(), static_cast<std::size_t>(written.ptr - line.data())));
}

}  // namespace kestrane::core::nodes

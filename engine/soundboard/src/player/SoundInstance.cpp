/*
 * Plays one sound: it carries the play state, the position and the options, and renders stereo
 * blocks from the entry's file. render takes either the plain path, straight from the file, or the
 * stretched path, where the source is fed through a stage that alters rate and tempo; volume and
 * limiter follow on both. State changes go through changeState, which tells the commander, except
 * in recycle, which resets the state silently. An instance can be used again, through reuse for
 * the same sound or recycle for another.
 */
#include "kestrane/soundboard/SoundInstance.hpp"

#include "../SoundboardErrors.hpp"

#include <algorithm>

namespace kestrane::soundboard {

namespace {

constexpr float limiterRatio = 20.0f;
constexpr float limiterAttackMs = 20.0f;
constexpr float limiterReleaseMs = 500.0f;

// Whatever is not moreToCome ends the sound, including a result that reports an error.
bool passEnded(int renderResult) { return renderResult != VSoundFileWrapper::moreToCome; }

}  // namespace

// The limiter takes its rate from the entry parameter, which entry_ then moves from. Members are
// initialised in the order of their declaration, so limiter_ has to stay declared ahead of entry_.
SoundInstance::SoundInstance(SoundHandle handle, std::shared_ptr<VSoundEntry> entry, IPlayStateCommander* commander,
                             SoundOptions options, std::uint64_t initialPosition)
    : options_(std::move(options)),
      limiter_(0.0f, limiterRatio, 0.0f, limiterAttackMs, limiterReleaseMs, 0.0f,
               entry ? static_cast<float>(entry->getSampleRate()) : 0.0f),
      entry_(std::move(entry)),
      position_(initialPosition),
      commander_(commander),
      handle_(handle) {
    if (options_.needsStretch() && entry_) {
        stage_ = std::make_unique<SoundStretchStage>(entry_->getSampleRate(), options_.rate, options_.tempo);
        stretching_ = true;
    }
}

void SoundInstance::changeState(SoundPlayState next) {
    // The exchange swaps and reads the old state in one step, so the posted message names the very
    // state that was replaced, even if another thread changes it at the same time.
    const SoundPlayState previous = state_.exchange(next, std::memory_order_acq_rel);
    if (commander_ != nullptr) {
        commander_->postPlayState({options_.soundId, previous, next});
    }
}

void SoundInstance::announce() { changeState(SoundPlayState::Created); }

// The gate for most state changes: once a sound is stopped or failed, or its entry is released,
// only reuse, recycle or fail can still move it.
bool SoundInstance::canChange() const {
    const SoundPlayState state = getState();
    return handle_ != 0 && state != SoundPlayState::Stopped && state != SoundPlayState::Failed && entry_ &&
           entry_->getState() != SoundLoadState::Released;
}

bool SoundInstance::start() {
    if (!canChange()) {
        return false;
    }
    limiter_.resetEnvelope();
    position_.store(0, std::memory_order_relaxed);
    if (!entry_->isLoaded()) {
        raiseSoundboard<exceptions::SoundboardFileException>("The file ", entry_->getPath(), " of the sound ",
                                                             entry_->getId(), " is not loaded: code ", 0);
    }
    // Ready is announced before Playing, so a listener sees both steps; the first is left out if
    // the sound is Ready already.
    if (getState() != SoundPlayState::Ready) {
        changeState(SoundPlayState::Ready);
    }
    changeState(SoundPlayState::Playing);
    return true;
}

void SoundInstance::pauseOrResume(bool pause) {
    if (canChange()) {
        changeState(pause ? SoundPlayState::Paused : SoundPlayState::Playing);
    }
}

void SoundInstance::beginFadeOut() {
    if (!canChange()) {
        return;
    }
    changeState(SoundPlayState::Stopping);
    const VSoundFileWrapper& file = entry_->getSoundFile();
    // The position counts samples of all channels, so it is divided to get frames: 96000 in stereo
    // is frame 48000. At least one channel is assumed, to keep the divisor above zero.
    const auto channels = static_cast<std::uint64_t>(std::max(file.getChannelCount(), 1));
    // At 44100 Hz a fade of 0.5 seconds takes 22050 frames.
    const auto fadeFrames =
        static_cast<std::uint64_t>(static_cast<float>(file.getSampleRate()) * options_.fadeOut.duration);
    const std::uint64_t frame = getPosition() / channels;
    if (!stretching_) {
        // Here the end is an absolute frame of the source. From frame 90000 of 100000, a fade of
        // 22050 frames is cut off at 100000.
        fadeEnd_.store(std::min(file.getFrameCount(), frame + fadeFrames), std::memory_order_relaxed);
        return;
    }
    // Counted in output frames from here: what is left of the source beyond the processors' look-ahead,
    // at most the fade's length.
    const auto left = static_cast<std::int64_t>(file.getFrameCount() + stage_->getPending()) -
                      static_cast<std::int64_t>(stage_->lookAhead() + frame);
    // With 100000 frames in the file, 2000 pending, a look-ahead of 3000 and frame 90000, 9000 are
    // left, so a fade of 22050 shrinks to 9000. The difference is signed because the look-ahead
    // can exceed what remains; it then becomes 0 and the fade ends at once.
    fadeEnd_.store(std::min(static_cast<std::uint64_t>(std::max<std::int64_t>(left, 0)), fadeFrames),
                   std::memory_order_relaxed);
}

// A second call does nothing, since canChange refuses a stopped sound, so Stopped is not posted
// twice.
void SoundInstance::stop() {
    if (canChange()) {
        position_.store(0, std::memory_order_relaxed);
        changeState(SoundPlayState::Stopped);
    }
}

// Does not ask canChange, so a stopped or failed sound can be brought back, as long as its entry
// is not released. The options are swapped, which leaves the previous ones with the caller.
void SoundInstance::reuse(SoundOptions& options) {
    if (!entry_ || entry_->getState() == SoundLoadState::Released) {
        return;
    }
    std::swap(options_, options);
    limiter_.resetEnvelope();
    position_.store(0, std::memory_order_relaxed);
    if (stretching_) {
        // From the start of the file again: nothing of the last play may stay queued in the stage.
        stage_->retune(options_.rate, options_.tempo);
    }
    const SoundPlayState next = entry_->isLoaded() ? SoundPlayState::Ready : SoundPlayState::Created;
    if (next != getState()) {
        changeState(next);
    }
}

// Works from any state, without canChange, and posts Failed once however often it is called.
void SoundInstance::fail() {
    if (getState() != SoundPlayState::Failed) {
        changeState(SoundPlayState::Failed);
    }
}

// Builds the stage ahead of time, so that recycle only has to retune it. The stage lies idle until
// a sound that needs stretching arrives.
void SoundInstance::reserveStretchStage(int sampleRate) {
    stage_ = std::make_unique<SoundStretchStage>(sampleRate, 1.0f, 1.0f);
    stage_->preallocate();
    stretching_ = false;
}

// A sound without stretching always fits. Otherwise the reserved stage must exist, have been built
// for the entry's sample rate, and cover both factors, limits included.
bool SoundInstance::canPlay(const VSoundEntry& entry, const SoundOptions& options) const {
    const auto withinStage = [](float value) {
        return value >= SoundStretchStage::slowest && value <= SoundStretchStage::fastest;
    };
    return !options.needsStretch() || (stage_ != nullptr && stage_->getSampleRate() == entry.getSampleRate() &&
                                       withinStage(options.rate) && withinStage(options.tempo));
}

bool SoundInstance::recycle(SoundHandle handle, const std::shared_ptr<VSoundEntry>& entry, SoundOptions& options) {
    // Refused before anything is touched, so after false the instance and the caller's options are
    // as they were.
    if (!entry || !canPlay(*entry, options)) {
        return false;
    }
    stretching_ = options.needsStretch();
    if (stretching_) {
        stage_->retune(options.rate, options.tempo);
    }
    handle_ = handle;
    entry_ = entry;
    std::swap(options_, options);
    limiter_.resetEnvelope();
    position_.store(0, std::memory_order_relaxed);
    fadeEnd_.store(0, std::memory_order_relaxed);
    fadeCounter_ = 0;
    mutedByOther_ = false;
    // Stored last and without a message to the commander; announce then posts the step from None
    // to Created.
    state_.store(SoundPlayState::None, std::memory_order_release);
    return true;
}

bool SoundInstance::isAudible() const {
    const SoundPlayState state = getState();
    return state == SoundPlayState::Ready || state == SoundPlayState::Playing || state == SoundPlayState::Stopping;
}

// The exact opposite of canChange, so a condition added to one belongs in the other as well.
bool SoundInstance::isFinished() const {
    const SoundPlayState state = getState();
    return handle_ == 0 || state == SoundPlayState::Stopped || state == SoundPlayState::Failed || !entry_ ||
           entry_->getState() == SoundLoadState::Released;
}

// A sound that can no longer change leaves both buffers unwritten. Otherwise the block is rendered
// from a local copy of the position, which is stored back once at the end.
void SoundInstance::render(float* left, float* right, float reductionDb, std::uint64_t frames) {
    if (!canChange()) {
        return;
    }
    // Keeps the entry from ageing towards expiry while it is played.
    entry_->touch();
    std::uint64_t position = getPosition();
    bool ended = false;
    if (mutedByOther_) {
        // Silent but advancing, so that it goes on from where it would be when the muting sound ends.
        ended = passEnded(entry_->getSoundFile().skip(frames, options_.loop, options_.startFraction,
                                                      options_.endFraction, position, options_.loopCount));
        std::fill_n(left, frames, 0.0f);
        std::fill_n(right, frames, 0.0f);
    } else {
        ended =
            stretching_ ? renderStretched(left, right, frames, position) : renderPlain(left, right, frames, position);
        applyVolumeAndLimiter(left, right, reductionDb, frames);
    }
    // Must come before stop, which rewinds the position to 0; the other way round, the old
    // position would overwrite the rewind.
    position_.store(position, std::memory_order_relaxed);
    if (ended) {
        stop();
    }
}

bool SoundInstance::renderPlain(float* left, float* right, std::uint64_t frames, std::uint64_t& position) {
    VSoundFileWrapper& file = entry_->getSoundFile();
    std::uint64_t rendered = 0;
    if (getState() == SoundPlayState::Stopping) {
        // One last pass up to the fade's end, whatever passes the loop count still holds.
        std::int32_t lastPass = 1;
        return passEnded(file.renderFrames(left, right, frames, getFadeEnd(), position, lastPass, options_.leftGain,
                                           options_.rightGain, options_.fadeIn, options_.fadeOut,
                                           options_.startFraction, options_.endFraction, rendered));
    }
    return passEnded(file.render(left, right, frames, position, options_.loopCount, options_.loop, options_.leftGain,
                                 options_.rightGain, options_.fadeIn, options_.fadeOut, options_.startFraction,
                                 options_.endFraction, rendered));
}

// Cuts the block into pieces that the stage can take. If the limit were 4096, a block of 10000
// frames would go through as 4096, 4096 and 1808. When the sound ends within a piece, the rest of
// the block is filled with silence.
bool SoundInstance::renderStretched(float* left, float* right, std::uint64_t frames, std::uint64_t& position) {
    for (std::uint64_t offset = 0; offset < frames; offset += SoundStretchStage::maxPieceFrames) {
        const std::uint64_t count = std::min(frames - offset, SoundStretchStage::maxPieceFrames);
        if (renderStretchedPiece(left + offset, right + offset, count, position)) {
            std::fill(left + offset + count, left + frames, 0.0f);
            std::fill(right + offset + count, right + frames, 0.0f);
            return true;
        }
    }
    return false;
}

bool SoundInstance::renderStretchedPiece(float* left, float* right, std::uint64_t frames, std::uint64_t& position) {
    VSoundFileWrapper& file = entry_->getSoundFile();
    // The source is rendered into the piece's own output, which the stage overwrites afterwards.
    const std::uint64_t target = stage_->feedTarget(frames);
    const std::uint64_t chunk = stage_->feedChunk(frames);
    std::uint64_t fed = 0;
    // Counts what the source really delivered, which may be less than a chunk. Once the source
    // ends, finish tells the stage that no more input follows, and what it still holds comes out
    // through receive, in this call or later ones.
    while (fed < target) {
        std::uint64_t rendered = 0;
        const bool sourceEnded = passEnded(file.render(
            left, right, chunk, position, options_.loopCount, options_.loop, options_.leftGain, options_.rightGain,
            options_.fadeIn, options_.fadeOut, options_.startFraction, options_.endFraction, rendered));
        stage_->put(left, right, rendered);
        fed += rendered;
        if (sourceEnded) {
            stage_->finish();
            break;
        }
    }
    std::uint64_t received = 0;
    bool ended = stage_->receive(left, right, frames, received);
    // The fade is applied to the stage's output, because the source position runs ahead of what is
    // heard.
    if (getState() == SoundPlayState::Stopping && !ended) {
        const std::uint64_t fadeEnd = getFadeEnd();
        for (std::uint64_t i = 0; i < received; ++i) {
            // The counter carries over from piece to piece. With a fade end of 1000 and pieces of
            // 600 frames, the first piece brings it to 600; the second fades 400 frames more and
            // is silent from index 400 on.
            if (fadeCounter_ >= fadeEnd) {
                fadeCounter_ = 0;
                std::fill(left + i, left + frames, 0.0f);
                std::fill(right + i, right + frames, 0.0f);
                ended = true;
                break;
            }
            ++fadeCounter_;
            const float gain = file.fadeGainAt(fadeCounter_, 0, 0, fadeEnd, options_.fadeIn, options_.fadeOut);
            left[i] *= gain;
            right[i] *= gain;
        }
    }
    return ended;
}

// Volume comes first and the result is clamped: 0.7 at a volume of 2 gives 1.4, which becomes 1.
// The limiter therefore never receives samples beyond full scale.
void SoundInstance::applyVolumeAndLimiter(float* left, float* right, float reductionDb, std::uint64_t frames) {
    const float volume = options_.volume;
    for (std::uint64_t i = 0; i < frames; ++i) {
        left[i] = std::clamp(volume * left[i], -1.0f, 1.0f);
        right[i] = std::clamp(volume * right[i], -1.0f, 1.0f);
    }
    // A reduction of 0 skips the limiter altogether.
    if (reductionDb != 0.0f) {
        // Set anew on each pass, since recycle may have brought in an entry with another sample
        // rate than the limiter was built with.
        limiter_.setSampleRate(static_cast<float>(entry_->getSampleRate()));
        limiter_.setThreshold(reductionDb);
        limiter_.processStereo(left, right, frames);
    }
}

}  // namespace kestrane::soundboard

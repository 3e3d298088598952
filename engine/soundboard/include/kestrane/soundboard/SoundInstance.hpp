#pragma once

#include "kestrane/dsp/EnvelopeGainComputer.hpp"
#include "kestrane/soundboard/SoundHandle.hpp"
#include "kestrane/soundboard/SoundOptions.hpp"
#include "kestrane/soundboard/SoundPlayState.hpp"
#include "kestrane/soundboard/SoundStretchStage.hpp"
#include "kestrane/soundboard/VSoundEntry.hpp"

#include <atomic>
#include <cstdint>
#include <memory>

namespace kestrane::soundboard {

// One playing copy of a sound inside a player. It is built on a control thread, or recycled from the
// player's pool (so that the audio thread allocates nothing), then announced, started, rendered and
// stopped on the audio thread, which reports every change of its state to the commander. Its limiter is
// armed by the player when several sounds play at once.
class SoundInstance {
public:
    SoundInstance(SoundHandle handle, std::shared_ptr<VSoundEntry> entry, IPlayStateCommander* commander,
                  SoundOptions options, std::uint64_t initialPosition = 0);
    SoundInstance(const SoundInstance&) = delete;
    SoundInstance& operator=(const SoundInstance&) = delete;

    // Reports None -> Created; the player calls it when the instance joins its list.
    void announce();
    // Ready, then Playing. False when the instance cannot play (inert, stopped, entry gone); throws
    // SoundboardFileException when the entry is not loaded.
    bool start();
    void pauseOrResume(bool pause);
    void beginFadeOut();
    void stop();
    // Takes the options of a new play of this finished instance; Ready again (Created without samples).
    void reuse(SoundOptions& options);
    // The audio thread could not play it: reported as Failed, and finished from then on.
    void fail();
    // Owner, off the audio thread, for an instance of a player's pool: gives it a stretch stage for sounds
    // of `sampleRate`, grown for every rate and tempo a play may ask, that it keeps for its life.
    void reserveStretchStage(int sampleRate);
    // Whether recycle can take plays of the entry with the options: no stretch asked, or a reserved stage
    // of the entry's sample rate and a rate and tempo within the stage's range.
    bool canPlay(const VSoundEntry& entry, const SoundOptions& options) const;
    // Makes a finished instance of a player's pool the new, unannounced instance of another play, as if
    // just built, taking the options over (swapped) and allocating nothing (a reserved stage is retuned).
    // False, and nothing changes, when canPlay does not hold.
    bool recycle(SoundHandle handle, const std::shared_ptr<VSoundEntry>& entry, SoundOptions& options);

    // Adds nothing: renders `frames` frames into left and right, which hold zeros on entry. A non-zero
    // `reductionDb` limits the sound above that level.
    void render(float* left, float* right, float reductionDb, std::uint64_t frames);

    bool isAudible() const;
    bool isFinished() const;

    SoundHandle getHandle() const { return handle_; }
    SoundPlayState getState() const { return state_.load(std::memory_order_acquire); }
    const SoundOptions& getOptions() const { return options_; }
    SoundOptions& options() { return options_; }
    std::uint64_t getPosition() const { return position_.load(std::memory_order_relaxed); }
    // Whether the current play goes through a stretch stage.
    bool hasStretchStage() const { return stretching_; }
    const SoundStretchStage* getStretchStage() const { return stretching_ ? stage_.get() : nullptr; }
    // Whether plays that need a stretch stage can be recycled into this instance.
    bool isStretchable() const { return stage_ != nullptr && pooled; }
    std::uint64_t getFadeEnd() const { return fadeEnd_.load(std::memory_order_relaxed); }
    void setMutedByOther(bool muted) { mutedByOther_ = muted; }

    // Links of the player's lists; the instance owns nothing through them.
    SoundInstance* previous = nullptr;
    SoundInstance* next = nullptr;
    // Made once for a player's pool, which keeps it: recycled, never freed, when it finishes.
    bool pooled = false;

private:
    bool canChange() const;
    void changeState(SoundPlayState next);
    // Renders through the stretch stage, a piece at a time; answers whether the sound ended.
    bool renderStretched(float* left, float* right, std::uint64_t frames, std::uint64_t& position);
    bool renderStretchedPiece(float* left, float* right, std::uint64_t frames, std::uint64_t& position);
    bool renderPlain(float* left, float* right, std::uint64_t frames, std::uint64_t& position);
    void applyVolumeAndLimiter(float* left, float* right, float reductionDb, std::uint64_t frames);

    SoundOptions options_;
    dsp::EnvelopeGainComputer limiter_;
    std::shared_ptr<VSoundEntry> entry_;
    std::atomic<std::uint64_t> position_;
    std::atomic<std::uint64_t> fadeEnd_{0};
    std::atomic<SoundPlayState> state_{SoundPlayState::None};
    // Built for a play that needs it, or reserved for a pooled instance, which keeps it between plays.
    std::unique_ptr<SoundStretchStage> stage_;
    bool stretching_ = false;
    IPlayStateCommander* commander_;
    std::uint64_t fadeCounter_ = 0;
    SoundHandle handle_;
    bool mutedByOther_ = false;
};

}  // namespace kestrane::soundboard

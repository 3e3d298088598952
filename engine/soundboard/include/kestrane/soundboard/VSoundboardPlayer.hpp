#pragma once

#include "kestrane/core/FloatRing.hpp"
#include "kestrane/soundboard/PlayStateSnapshot.hpp"
#include "kestrane/soundboard/SoundHandle.hpp"
#include "kestrane/soundboard/SoundOptions.hpp"
#include "kestrane/soundboard/SoundPlayState.hpp"
#include "kestrane/soundboard/SoundboardCommand.hpp"
#include "kestrane/soundboard/VSoundboardLibrary.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace kestrane::soundboard {

// Plays any number of sounds on the audio thread into two stereo mixes: the monitor mix (every sound)
// and the virtual-microphone mix (the sounds sent there). Control threads queue commands, which the audio
// thread applies at the start of its next block, and read the play-state snapshot published after every
// block. Queueing answers false when the command was not queued (the player is shutting down, the
// sound is neither playing, paused nor queued to play, or the 64-command queue is full).
class VSoundboardPlayer {
public:
    static constexpr std::size_t maxBlockFrames = 4096;

    virtual ~VSoundboardPlayer() = default;

    // Control threads. play throws SoundboardException when the library has no entry for the options'
    // fileHandle.
    virtual bool play(SoundHandle handle, const SoundOptions& options) = 0;
    virtual bool stop(SoundHandle handle) = 0;
    virtual bool fadeOut(SoundHandle handle) = 0;
    virtual bool pause(SoundHandle handle) = 0;
    virtual bool resume(SoundHandle handle) = 0;
    virtual bool setVolume(SoundHandle handle, float volume) = 0;
    virtual bool stopAll() = 0;
    // Owner: waits until the audio thread has let go, then stops and frees every sound.
    virtual void shutdown() = 0;
    // Control threads: frees the sounds the audio thread has finished with.
    virtual void releaseFinished() = 0;

    // Audio thread: applies the queued commands, renders the next block (at most maxBlockFrames) and
    // publishes the snapshot; answers whether the block is audible.
    virtual bool process(std::size_t frames) = 0;
    virtual std::size_t purgeFinished() = 0;
    virtual bool isPlaying(SoundHandle handle) const = 0;
    virtual const SoundOptions& getSoundOptions(SoundHandle handle) const = 0;

    // Any thread.
    virtual float getGain() const = 0;
    virtual void setGain(float gain) = 0;
    virtual std::size_t getActiveCount(bool includePaused) const = 0;
    // Whether a playing sound mutes the voice, as of the last block.
    virtual bool isVoiceMuted() const = 0;
    virtual SoundPlayStateSnapshot getPlayState() = 0;

    // The one reader of the mixes (either the audio thread or an output stage's thread).
    virtual void readVoiceMix(float* left, float* right, std::size_t frames) = 0;
    virtual void readMonitorMix(float* left, float* right, std::size_t frames) = 0;
    virtual void flushMixes() = 0;
};

class VSoundboardPlayerImpl final : public VSoundboardPlayer {
public:
    VSoundboardPlayerImpl(VSoundboardLibrary& library, IPlayStateCommander* commander);
    ~VSoundboardPlayerImpl() override;
    VSoundboardPlayerImpl(const VSoundboardPlayerImpl&) = delete;
    VSoundboardPlayerImpl& operator=(const VSoundboardPlayerImpl&) = delete;

    bool play(SoundHandle handle, const SoundOptions& options) override;
    bool stop(SoundHandle handle) override;
    bool fadeOut(SoundHandle handle) override;
    bool pause(SoundHandle handle) override;
    bool resume(SoundHandle handle) override;
    bool setVolume(SoundHandle handle, float volume) override;
    bool stopAll() override;
    void shutdown() override;
    void releaseFinished() override;

    bool process(std::size_t frames) override;
    std::size_t purgeFinished() override;
    bool isPlaying(SoundHandle handle) const override;
    const SoundOptions& getSoundOptions(SoundHandle handle) const override;

    float getGain() const override { return gain_.load(std::memory_order_relaxed); }
    void setGain(float gain) override { gain_.store(gain, std::memory_order_relaxed); }
    std::size_t getActiveCount(bool includePaused) const override;
    bool isVoiceMuted() const override { return voiceMuted_.load(std::memory_order_relaxed); }
    SoundPlayStateSnapshot getPlayState() override;

    void readVoiceMix(float* left, float* right, std::size_t frames) override;
    void readMonitorMix(float* left, float* right, std::size_t frames) override;
    void flushMixes() override;

    // Owner, before the audio thread plays from the pool: makes `count` more reusable instances.
    void reservePool(std::size_t count);
    // Owner, likewise: makes `count` more reusable instances that can also play with another rate or tempo
    // (within the stretch stage's range), sounds of `sampleRate` only. Each holds a grown stretch stage,
    // so they cost far more memory than the others.
    void reserveStretchPool(std::size_t count, int sampleRate);
    // The audio thread, between blocks: applies the commands queued so far, then starts a sound at once
    // with a pooled instance, allocating and locking nothing; the options are taken over (swapped). The
    // entry must stay in the library while the sound plays. Plays with another rate or tempo take a
    // stretching instance; the others take a plain one, or a stretching one when no plain one is free.
    // Refused (false) while shutting down, without an entry, and when no fitting pooled instance is free
    // (logged).
    bool playFromPool(SoundHandle handle, const std::shared_ptr<VSoundEntry>& entry, SoundOptions& options);
    // The audio thread, between blocks, for an owner that is the only producer of commands on that thread:
    // applies the commands queued so far, then stops every sound, or fades out those with the handle, at
    // once, locking nothing. False while shutting down (and for a fade-out, when no sound has the handle).
    bool stopAllNow();
    bool fadeOutNow(SoundHandle handle);
    // The audio thread, between blocks: the play states of the sounds as they are now, laid out as in the
    // published snapshot, read without the snapshot's lock.
    void readPlayState(SoundPlayStateSnapshot& snapshot) const;

private:
    enum RunState : std::int32_t { New = 0, Running = 1, Stopping = 2, Stopped = 3 };

    // Control side.
    bool queue(SoundboardCommand command);
    bool queueLocked(SoundboardCommand command);
    bool queueForListedSound(SoundboardCommandType type, SoundHandle handle, float volume = 1.0f);
    // Whether a sound of the handle plays or is paused as of the newest snapshot, or has a play queued
    // that no snapshot covers yet: a sound just accepted by play can be stopped before a block ran.
    bool isListedLocked(SoundHandle handle);

    // Audio side.
    // New becomes Running; a Stopping player becomes Stopped. Answers whether the player runs.
    bool enterRunning();
    void drainCommands();
    void apply(SoundboardCommand& command);
    // Applies a command other than Play to the sounds it names; answers how many it reached.
    std::size_t applyToSounds(SoundboardCommandType type, SoundHandle handle, float volume);
    // The audio thread's way in between blocks: the player runs, and the queued commands are applied.
    bool enterBetweenBlocks();
    void startSound(SoundInstance* fresh);
    // Unlinks and answers the first free pooled instance that can take the play, or null.
    SoundInstance* takeFromPool(const VSoundEntry& entry, const SoundOptions& options);
    void countSounds();
    float markMutedSounds();
    bool renderMix(std::size_t frames, float reductionDb);
    void publishSnapshot();
    void append(SoundInstance* instance);
    void unlink(SoundInstance* instance);
    // Hands an instance to the control side for freeing, or a pooled one back to the pool.
    void retire(SoundInstance* instance);
    // Owner, once the audio thread has let go: frees an instance or gives a pooled one back.
    void release(SoundInstance* instance);

    VSoundboardLibrary& library_;
    IPlayStateCommander* commander_;

    // Audio thread only: the instances in play order.
    SoundInstance* first_ = nullptr;
    SoundInstance* last_ = nullptr;
    // Instances the audio thread is done with, linked through `next`, freed on control threads.
    std::atomic<SoundInstance*> retired_{nullptr};
    // Every pooled instance, and the audio thread's lists of those free, plain and stretching, linked
    // through `next`.
    std::vector<std::unique_ptr<SoundInstance>> pool_;
    SoundInstance* freeInstances_ = nullptr;
    SoundInstance* freeStretchable_ = nullptr;

    std::mutex producerMutex_;
    std::array<SoundboardCommand, 64> commands_;
    std::atomic<std::uint32_t> commandRead_{0};
    std::atomic<std::uint32_t> commandWrite_{0};
    // The handle each queued command plays (0 for the other commands), by command number; producer only.
    std::array<SoundHandle, 64> queuedPlays_{};
    // How many commands the audio thread had applied when it published its newest snapshot.
    std::atomic<std::uint32_t> commandsListed_{0};

    std::atomic<std::int32_t> runState_{New};
    std::atomic<bool> inProcess_{false};
    std::atomic<float> gain_{1.0f};
    std::atomic<std::int64_t> playingCount_{0};
    std::atomic<std::int64_t> pausedCount_{0};
    std::atomic<bool> voiceMuted_{false};

    std::vector<float> instanceLeft_, instanceRight_, monitorLeft_, monitorRight_, voiceLeft_, voiceRight_;
    // The mixes between the block that renders them and their one reader; a mix that finds its ring full
    // loses what does not fit.
    static constexpr std::size_t mixRingCapacity = 4096;
    core::FloatRing monitorLeftRing_, monitorRightRing_, voiceLeftRing_, voiceRightRing_;
    PlayStateSnapshotExchange snapshots_;
};

}  // namespace kestrane::soundboard

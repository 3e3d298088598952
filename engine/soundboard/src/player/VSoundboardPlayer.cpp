/*
 * Mixes sounds on an audio thread under orders from control threads. Control calls put commands
 * into a ring under producerMutex_; each block drains the ring, drops finished sounds, marks the
 * muted ones, renders the audible ones into a monitor and a voice mix, and publishes a play state
 * snapshot. The linked list of sounds and the free lists have no lock: they belong to the audio
 * side until shutdown has locked it out. Instances outside the pool go back through retired_ and
 * are deleted on the control side.
 */
#include "kestrane/soundboard/VSoundboardPlayer.hpp"

#include "../SoundboardErrors.hpp"
#include "kestrane/core/EngineLog.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace kestrane::soundboard {

namespace {

// About 64 dB below full scale: 20 * log10(6e-4) is -64.4.
constexpr float audibleLevel = 6e-4f;

// Answers whether a sum came out audible.
bool addClamped(float* mix, const float* sound, float gain, std::size_t frames) {
    // The test looks at the running sum, not at the added sound: a silent sound on top of an
    // audible mix still gives true, and two sounds that cancel out can give false.
    bool audible = false;
    for (std::size_t i = 0; i < frames; ++i) {
        // Clamped after each addition, so the order of the sounds matters: 0.8 + 0.5 is cut to
        // 1.0, and adding -0.4 then gives 0.6, not 0.9.
        mix[i] = std::clamp(mix[i] + gain * sound[i], -1.0f, 1.0f);
        audible = audible || std::fabs(mix[i]) > audibleLevel;
    }
    return audible;
}

// The level each sound is limited above when `count` sounds share the mix: 0 (none) for fewer than
// two, else what summing them would add, and 1 dB more.
float levelReductionDb(int count) {
    return count < 2 ? 0.0f : -20.0f * std::log(std::sqrt(static_cast<float>(count))) - 1.0f;
}

// Marks the audio thread's time inside the player, which shutdown waits out.
class InsidePlayer {
public:
    // Must be constructed before runState_ is read. With both sides sequentially consistent,
    // either the audio thread sees Stopping or shutdown sees this flag; a weaker order would let
    // both miss each other.
    explicit InsidePlayer(std::atomic<bool>& flag) : flag_(flag) { flag_.store(true); }
    ~InsidePlayer() { flag_.store(false); }
    InsidePlayer(const InsidePlayer&) = delete;
    InsidePlayer& operator=(const InsidePlayer&) = delete;

private:
    std::atomic<bool>& flag_;
};

}  // namespace

// The block buffers get their full size here, so a block of up to maxBlockFrames needs no
// allocation for them.
VSoundboardPlayerImpl::VSoundboardPlayerImpl(VSoundboardLibrary& library, IPlayStateCommander* commander)
    : library_(library),
      commander_(commander),
      instanceLeft_(maxBlockFrames),
      instanceRight_(maxBlockFrames),
      monitorLeft_(maxBlockFrames),
      monitorRight_(maxBlockFrames),
      voiceLeft_(maxBlockFrames),
      voiceRight_(maxBlockFrames),
      monitorLeftRing_(mixRingCapacity),
      monitorRightRing_(mixRingCapacity),
      voiceLeftRing_(mixRingCapacity),
      voiceRightRing_(mixRingCapacity) {}

VSoundboardPlayerImpl::~VSoundboardPlayerImpl() { shutdown(); }

// ---- control side ----

bool VSoundboardPlayerImpl::queue(SoundboardCommand command) {
    std::lock_guard lock(producerMutex_);
    return queueLocked(std::move(command));
}

// Needs producerMutex_ held, which makes this the ring's single producer. On false the command
// dies with this call, and so does the instance a Play carries, on the caller's thread.
bool VSoundboardPlayerImpl::queueLocked(SoundboardCommand command) {
    const std::uint32_t write = commandWrite_.load(std::memory_order_relaxed);
    // The counters run freely and are reduced only when indexing, so the unsigned difference is
    // the fill level even after a wrap: write 5 and read 4294967294 give 7.
    if (runState_.load() >= Stopping || write - commandRead_.load(std::memory_order_acquire) >= commands_.size()) {
        return false;
    }
    // Handles of plays are kept apart from the commands, because the audio thread moves a command
    // out of its slot before the sound shows up in a snapshot. Other commands store 0 to overwrite
    // the slot's old handle.
    queuedPlays_[write % queuedPlays_.size()] = command.type == SoundboardCommandType::Play ? command.handle : 0;
    commands_[write % commands_.size()] = std::move(command);
    // The release makes the filled slot visible to drainCommands, so it has to come after both
    // writes above.
    commandWrite_.store(write + 1, std::memory_order_release);
    return true;
}

bool VSoundboardPlayerImpl::isListedLocked(SoundHandle handle) {
    // Read before the snapshot: the snapshot taken next is at least as new as the block that applied
    // these commands, so a play is either in it or among the commands after them.
    const std::uint32_t listed = commandsListed_.load(std::memory_order_acquire);
    // Taking a snapshot serves one reader at a time, hence the need for producerMutex_ here too.
    const SoundPlayStateSnapshot& snapshot = snapshots_.take();
    if (std::any_of(snapshot.begin(), snapshot.end(), [handle](const auto& entry) { return entry.handle == handle; })) {
        return true;
    }
    const std::uint32_t write = commandWrite_.load(std::memory_order_relaxed);
    // With 10 commands listed and 13 written, slots 10, 11 and 12 are searched. The cap is there
    // because older slots have already been overwritten.
    const std::uint32_t unlisted = std::min<std::uint32_t>(write - listed, queuedPlays_.size());
    for (std::uint32_t n = write - unlisted; n != write; ++n) {
        if (queuedPlays_[n % queuedPlays_.size()] == handle) {
            return true;
        }
    }
    return false;
}

bool VSoundboardPlayerImpl::queueForListedSound(SoundboardCommandType type, SoundHandle handle, float volume) {
    std::lock_guard lock(producerMutex_);
    // Handle 0 is refused first, since it would match the 0 that queuedPlays_ holds for commands
    // other than Play. The lock covers both the lookup and the queueing, so no other command can
    // slip in between.
    if (runState_.load() > Running || handle == 0 || !isListedLocked(handle)) {
        return false;
    }
    return queueLocked({type, handle, volume, nullptr});
}

bool VSoundboardPlayerImpl::play(SoundHandle handle, const SoundOptions& options) {
    std::shared_ptr<VSoundEntry> entry = library_.getSound(options.fileHandle);
    if (!entry) {
        raiseSoundboard<exceptions::SoundboardException>("No sound file is loaded for the sound ", options.soundId, "");
    }
    // Deletes what the audio thread has retired since the last call; without it, retired instances
    // would pile up until shutdown.
    releaseFinished();
    // The instance is built here, on the caller's thread, so the audio thread only has to link it
    // in. False means the ring is full or the player is stopping.
    return queue({SoundboardCommandType::Play, handle, options.volume,
                  std::make_unique<SoundInstance>(handle, std::move(entry), commander_, options)});
}

bool VSoundboardPlayerImpl::stop(SoundHandle handle) {
    return queueForListedSound(SoundboardCommandType::Stop, handle);
}
bool VSoundboardPlayerImpl::fadeOut(SoundHandle handle) {
    return queueForListedSound(SoundboardCommandType::FadeOut, handle);
}
bool VSoundboardPlayerImpl::pause(SoundHandle handle) {
    return queueForListedSound(SoundboardCommandType::Pause, handle);
}
bool VSoundboardPlayerImpl::resume(SoundHandle handle) {
    return queueForListedSound(SoundboardCommandType::Resume, handle);
}

bool VSoundboardPlayerImpl::setVolume(SoundHandle handle, float volume) {
    return queueForListedSound(SoundboardCommandType::SetVolume, handle, volume);
}

bool VSoundboardPlayerImpl::stopAll() { return queue({SoundboardCommandType::StopAll, 0, 1.0f, nullptr}); }

SoundPlayStateSnapshot VSoundboardPlayerImpl::getPlayState() {
    std::lock_guard lock(producerMutex_);  // the exchange serves one reader at a time
    return snapshots_.take();
}

void VSoundboardPlayerImpl::releaseFinished() {
    // Takes the whole stack in one exchange, so later pushes start a new one and the nodes walked
    // here belong to this thread alone. The acquire pairs with the release in retire.
    SoundInstance* instance = retired_.exchange(nullptr, std::memory_order_acquire);
    while (instance != nullptr) {
        SoundInstance* next = instance->next;
        delete instance;
        instance = next;
    }
}

void VSoundboardPlayerImpl::shutdown() {
    std::int32_t state = runState_.load();
    // A failed exchange reloads state, so the loop ends once Stopping is set or the player is
    // found already Stopped. That makes a second call, such as the destructor's, harmless to the
    // state.
    while (state != Stopped && !runState_.compare_exchange_weak(state, Stopping)) {}
    // The audio thread turns Stopping into Stopped on its next block; when it is not inside process, it
    // cannot enter it again without seeing Stopping, so the state can be forced.
    while (runState_.load() != Stopped) {
        if (!inProcess_.load()) {
            std::int32_t expected = Stopping;
            // The exchange fails only if the state has just left Stopping, which means Stopped;
            // the outer loop ends in both cases.
            runState_.compare_exchange_strong(expected, Stopped);
            continue;
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
        // Loops because the wait may return before the deadline.
        while (std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_until(until);
        }
    }
    {
        std::lock_guard lock(producerMutex_);
        // Plays that were never applied still own their instances; they are freed here, and the
        // read counter catches up so the ring counts as empty.
        for (SoundboardCommand& command : commands_) {
            command.instance.reset();
        }
        commandRead_.store(commandWrite_.load());
    }
    // The state is Stopped, so the audio side turns back at enterRunning and the list can be
    // changed from this thread.
    while (first_ != nullptr) {
        SoundInstance* instance = first_;
        unlink(instance);
        instance->stop();
        release(instance);
    }
    // No further block will refresh these values, so they are reset by hand.
    voiceMuted_.store(false);
    playingCount_.store(0);
    pausedCount_.store(0);
    releaseFinished();
}

// ---- audio side ----

void VSoundboardPlayerImpl::reservePool(std::size_t count) {
    // The free lists hold raw pointers to the instances. Growing pool_ moves only the owning
    // pointers, so these stay valid. The lists are unlocked, so this must not run alongside audio
    // side calls.
    pool_.reserve(pool_.size() + count);
    for (std::size_t i = 0; i < count; ++i) {
        pool_.push_back(std::make_unique<SoundInstance>(0, nullptr, commander_, SoundOptions{}));
        // Set before retire, which would otherwise push the instance onto retired_, where
        // releaseFinished would delete an object that pool_ owns.
        pool_.back()->pooled = true;
        retire(pool_.back().get());
    }
}

void VSoundboardPlayerImpl::reserveStretchPool(std::size_t count, int sampleRate) {
    pool_.reserve(pool_.size() + count);
    for (std::size_t i = 0; i < count; ++i) {
        pool_.push_back(std::make_unique<SoundInstance>(0, nullptr, commander_, SoundOptions{}));
        pool_.back()->pooled = true;
        // Done before retire, which asks isStretchable() to choose the free list.
        pool_.back()->reserveStretchStage(sampleRate);
        retire(pool_.back().get());
    }
}

SoundInstance* VSoundboardPlayerImpl::takeFromPool(const VSoundEntry& entry, const SoundOptions& options) {
    // Plain instances are tried first, keeping the stretchable ones for sounds the plain ones
    // can't play. Just the head of each list is tested.
    for (SoundInstance** list : {&freeInstances_, &freeStretchable_}) {
        SoundInstance* instance = *list;
        if (instance != nullptr && instance->canPlay(entry, options)) {
            *list = instance->next;
            instance->next = nullptr;
            return instance;
        }
    }
    return nullptr;
}

// The first audio side call turns New into Running. Once shutdown has set Stopping, the next call
// confirms it as Stopped and does no work, which ends shutdown's wait.
bool VSoundboardPlayerImpl::enterRunning() {
    std::int32_t state = runState_.load();
    if (state == New) {
        // May lose to a shutdown that starts at the same moment, so the state is read again
        // instead of being taken as Running.
        runState_.compare_exchange_strong(state, Running);
        state = runState_.load();
    }
    if (state >= Stopping) {
        std::int32_t expected = Stopping;
        runState_.compare_exchange_strong(expected, Stopped);
        return false;
    }
    return true;
}

bool VSoundboardPlayerImpl::enterBetweenBlocks() {
    if (!enterRunning()) {
        return false;
    }
    // What was queued before comes first, as it would at the next block.
    drainCommands();
    return true;
}

bool VSoundboardPlayerImpl::stopAllNow() {
    const InsidePlayer inside(inProcess_);
    if (!enterBetweenBlocks()) {
        return false;
    }
    applyToSounds(SoundboardCommandType::StopAll, 0, 1.0f);
    return true;
}

bool VSoundboardPlayerImpl::fadeOutNow(SoundHandle handle) {
    const InsidePlayer inside(inProcess_);
    // Handle 0 is turned down before any queued command is applied. True means at least one listed
    // sound had this handle.
    return handle != 0 && enterBetweenBlocks() && applyToSounds(SoundboardCommandType::FadeOut, handle, 1.0f) > 0;
}

bool VSoundboardPlayerImpl::playFromPool(SoundHandle handle, const std::shared_ptr<VSoundEntry>& entry,
                                         SoundOptions& options) {
    const InsidePlayer inside(inProcess_);
    if (!entry || !enterBetweenBlocks()) {
        return false;
    }
    // Finished sounds make room.
    purgeFinished();
    SoundInstance* instance = takeFromPool(*entry, options);
    if (instance == nullptr) {
        core::EngineLog::queueError("A sound was not started: every instance of its player's pool is in use");
        return false;
    }
    instance->recycle(handle, entry, options);
    // The pointer must not be used after this: the instance may already be back in the pool, as a
    // duplicate of a listed sound or because start() returned false.
    startSound(instance);
    return true;
}

bool VSoundboardPlayerImpl::process(std::size_t frames) {
    const InsidePlayer inside(inProcess_);
    if (!enterRunning()) {
        return false;
    }
    // The mix buffers hold maxBlockFrames; a longer request is rendered only up to that length.
    frames = std::min(frames, maxBlockFrames);
    drainCommands();
    const std::uint32_t applied = commandRead_.load(std::memory_order_relaxed);
    purgeFinished();
    countSounds();
    const float reductionDb = markMutedSounds();
    const bool audible = renderMix(frames, reductionDb);
    publishSnapshot();
    // Stored after the snapshot is published. The other way round, isListedLocked could skip a
    // play as listed while still reading a snapshot without it.
    commandsListed_.store(applied, std::memory_order_release);
    bool voiceMuted = false;
    // Looked up after rendering, so a sound that left Playing during this block no longer mutes
    // the voice.
    for (SoundInstance* instance = first_; instance != nullptr; instance = instance->next) {
        voiceMuted =
            voiceMuted || (instance->getState() == SoundPlayState::Playing && instance->getOptions().muteVoice);
    }
    voiceMuted_.store(voiceMuted, std::memory_order_relaxed);
    return audible;
}

void VSoundboardPlayerImpl::drainCommands() {
    std::uint32_t read = commandRead_.load(std::memory_order_relaxed);
    while (read != commandWrite_.load(std::memory_order_acquire)) {
        SoundboardCommand command = std::move(commands_[read % commands_.size()]);
        // The slot is given back once the command has been moved out, before it is applied, so a
        // producer can refill it meanwhile.
        commandRead_.store(++read, std::memory_order_release);
        apply(command);
    }
}

void VSoundboardPlayerImpl::apply(SoundboardCommand& command) {
    if (command.type == SoundboardCommandType::Play) {
        // Ownership passes from the command to the linked list, which holds raw pointers; from
        // here on each path must keep the instance listed or retire it.
        startSound(command.instance.release());
        return;
    }
    applyToSounds(command.type, command.handle, command.volume);
}

std::size_t VSoundboardPlayerImpl::applyToSounds(SoundboardCommandType type, SoundHandle handle, float volume) {
    std::size_t reached = 0;
    for (SoundInstance* instance = first_; instance != nullptr; instance = instance->next) {
        // The walk doesn't stop at the first match, as sounds with one handle but different
        // options are listed side by side.
        if (type != SoundboardCommandType::StopAll && instance->getHandle() != handle) {
            continue;
        }
        ++reached;
        try {
            switch (type) {
                case SoundboardCommandType::Pause: instance->pauseOrResume(true); break;
                case SoundboardCommandType::Resume: instance->pauseOrResume(false); break;
                case SoundboardCommandType::Stop:
                case SoundboardCommandType::StopAll: instance->stop(); break;
                case SoundboardCommandType::FadeOut: instance->beginFadeOut(); break;
                case SoundboardCommandType::SetVolume: instance->options().volume = volume; break;
                case SoundboardCommandType::Play: break;
            }
        } catch (...) {
            // An exception fails this one sound; the others still get the command and nothing is
            // thrown into the audio thread.
            instance->fail();
        }
    }
    return reached;
}

// A play matches a listed sound only if handle and options both agree. For example, playing handle
// 7 again with equal options resumes it when paused and restarts it when finished, while another
// volume adds a second instance.
void VSoundboardPlayerImpl::startSound(SoundInstance* fresh) {
    SoundInstance* match = first_;
    while (match != nullptr &&
           !(match->getHandle() == fresh->getHandle() && match->getOptions() == fresh->getOptions())) {
        match = match->next;
    }
    if (match == nullptr) {
        // Listed before anything can throw, so a failed instance still has an owner.
        append(fresh);
        try {
            fresh->announce();
            if (!fresh->start()) {
                unlink(fresh);
                retire(fresh);
            }
        } catch (...) {
            fresh->fail();
        }
        return;
    }
    try {
        if (match->isFinished()) {
            match->reuse(fresh->options());
        } else {
            std::swap(match->options(), fresh->options());
        }
        if (match->getState() == SoundPlayState::Paused) {
            match->pauseOrResume(false);
        } else if (match->getState() != SoundPlayState::Playing) {
            // Moved to the end like a new sound, because markMutedSounds treats list order as
            // starting order.
            unlink(match);
            append(match);
            match->start();
        }
    } catch (...) {
        match->fail();
    }
    // The listed sound carries on, so the fresh one is surplus. It is retired, not deleted, as
    // this runs on the audio thread.
    retire(fresh);
}

std::size_t VSoundboardPlayerImpl::purgeFinished() {
    std::size_t removed = 0;
    SoundInstance* instance = first_;
    while (instance != nullptr) {
        // Read before retire, which reuses the link for a free list or the retired stack.
        SoundInstance* next = instance->next;
        if (instance->isFinished()) {
            unlink(instance);
            retire(instance);
            ++removed;
        }
        instance = next;
    }
    return removed;
}

void VSoundboardPlayerImpl::countSounds() {
    std::int64_t playing = 0;
    std::int64_t paused = 0;
    for (SoundInstance* instance = first_; instance != nullptr; instance = instance->next) {
        playing += instance->getState() == SoundPlayState::Playing ? 1 : 0;
        paused += instance->getState() == SoundPlayState::Paused ? 1 : 0;
    }
    // Stored once per block from local sums, so readers never see a count halfway through the
    // walk.
    playingCount_.store(playing, std::memory_order_relaxed);
    pausedCount_.store(paused, std::memory_order_relaxed);
}

// A muting sound silences those listed before it, not those after. With A, B and C all playing and
// sent to the VAD, and B muting, A is muted, B restarts the crowd at 1 and C makes it 2.
float VSoundboardPlayerImpl::markMutedSounds() {
    SoundHandle mutingHandle = 0;
    bool hasMuting = false;
    for (SoundInstance* instance = first_; instance != nullptr; instance = instance->next) {
        if (instance->getState() == SoundPlayState::Playing && instance->getOptions().muteOtherSounds) {
            // No early exit: when several sounds mute others, the last in the list decides.
            mutingHandle = instance->getHandle();
            hasMuting = true;
        }
    }
    bool muting = hasMuting;
    int crowd = 0;
    for (SoundInstance* instance = first_; instance != nullptr; instance = instance->next) {
        // Clears the mark of the previous block, whose muting sound may be gone.
        instance->setMutedByOther(false);
        if (!instance->getOptions().sendToVAD) {
            ++crowd;
        } else if (instance->getState() != SoundPlayState::Playing) {
            continue;
        } else if (hasMuting && instance->getHandle() == mutingHandle) {
            muting = false;
            crowd = 1;
        } else {
            instance->setMutedByOther(muting);
            ++crowd;
        }
    }
    return levelReductionDb(crowd);
}

bool VSoundboardPlayerImpl::renderMix(std::size_t frames, float reductionDb) {
    // With no sounds the rings get nothing, and the readers fill in silence themselves.
    if (first_ == nullptr) {
        return false;
    }
    const float gain = getGain();
    for (std::vector<float>* mix : {&monitorLeft_, &monitorRight_, &voiceLeft_, &voiceRight_}) {
        std::fill_n(mix->begin(), frames, 0.0f);
    }
    bool audible = false;
    for (SoundInstance* instance = first_; instance != nullptr; instance = instance->next) {
        if (!instance->isAudible()) {
            continue;
        }
        // Each sound is rendered into cleared buffers of its own, so if it throws midway its
        // partial output never reaches the mixes.
        std::fill_n(instanceLeft_.begin(), frames, 0.0f);
        std::fill_n(instanceRight_.begin(), frames, 0.0f);
        try {
            instance->render(instanceLeft_.data(), instanceRight_.data(), reductionDb, frames);
        } catch (...) {
            instance->fail();
            continue;
        }
        // Both channels are added before the results are combined; calling addClamped inside the
        // || would skip the right channel once the left was audible.
        const bool leftAudible = addClamped(monitorLeft_.data(), instanceLeft_.data(), gain, frames);
        const bool rightAudible = addClamped(monitorRight_.data(), instanceRight_.data(), gain, frames);
        audible = audible || leftAudible || rightAudible;
        // The voice mix holds a subset of the monitor mix: a sound not sent to the VAD is heard in
        // the monitor only.
        if (instance->getOptions().sendToVAD) {
            addClamped(voiceLeft_.data(), instanceLeft_.data(), gain, frames);
            addClamped(voiceRight_.data(), instanceRight_.data(), gain, frames);
        }
    }
    monitorLeftRing_.writeSome(monitorLeft_.data(), frames);
    monitorRightRing_.writeSome(monitorRight_.data(), frames);
    voiceLeftRing_.writeSome(voiceLeft_.data(), frames);
    voiceRightRing_.writeSome(voiceRight_.data(), frames);
    return audible;
}

void VSoundboardPlayerImpl::publishSnapshot() {
    snapshots_.publish([this](SoundPlayStateSnapshot& snapshot) { readPlayState(snapshot); });
}

void VSoundboardPlayerImpl::readPlayState(SoundPlayStateSnapshot& snapshot) const {
    std::size_t index = 0;
    // A snapshot has a fixed size, so sounds beyond it are left out. A listed sound that is
    // neither playing nor paused takes up an empty slot.
    for (SoundInstance* instance = first_; instance != nullptr && index < snapshot.size(); instance = instance->next) {
        const SoundPlayState state = instance->getState();
        if (state == SoundPlayState::Playing || state == SoundPlayState::Paused) {
            snapshot[index] = {instance->getHandle(), state};
        } else {
            snapshot[index] = {};
        }
        ++index;
    }
    // Clears the rest, which may hold entries from an earlier use of the buffer.
    std::fill(snapshot.begin() + static_cast<std::ptrdiff_t>(index), snapshot.end(), PlayStateSnapshotEntry{});
}

bool VSoundboardPlayerImpl::isPlaying(SoundHandle handle) const {
    for (const SoundInstance* instance = first_; instance != nullptr; instance = instance->next) {
        if (instance->getHandle() == handle && instance->getState() == SoundPlayState::Playing) {
            return true;
        }
    }
    return false;
}

const SoundOptions& VSoundboardPlayerImpl::getSoundOptions(SoundHandle handle) const {
    // Static, so the reference stays valid for an unknown handle. A reference to a listed sound's
    // options lasts only as long as its instance and changes with it.
    static const SoundOptions defaults;
    for (const SoundInstance* instance = first_; instance != nullptr; instance = instance->next) {
        if (instance->getHandle() == handle) {
            return instance->getOptions();
        }
    }
    return defaults;
}

std::size_t VSoundboardPlayerImpl::getActiveCount(bool includePaused) const {
    // The two counters are loaded separately, so the sum may mix values of neighbouring blocks.
    const std::int64_t count = playingCount_.load(std::memory_order_relaxed) +
                               (includePaused ? pausedCount_.load(std::memory_order_relaxed) : 0);
    return static_cast<std::size_t>(count);
}

void VSoundboardPlayerImpl::readVoiceMix(float* left, float* right, std::size_t frames) {
    // Whatever the ring can't supply becomes silence: with 480 frames asked and 300 available, the
    // last 180 are zero.
    std::fill(left + voiceLeftRing_.readSome(left, frames), left + frames, 0.0f);
    std::fill(right + voiceRightRing_.readSome(right, frames), right + frames, 0.0f);
}

void VSoundboardPlayerImpl::readMonitorMix(float* left, float* right, std::size_t frames) {
    const std::size_t taken = monitorLeftRing_.readSome(left, frames);
    // The right channel is asked for no more than the left delivered, so it can't run ahead when a
    // block arrives between the two reads.
    std::fill(right + monitorRightRing_.readSome(right, taken), right + frames, 0.0f);
    std::fill(left + taken, left + frames, 0.0f);
}

void VSoundboardPlayerImpl::flushMixes() {
    for (core::FloatRing* ring : {&monitorLeftRing_, &monitorRightRing_, &voiceLeftRing_, &voiceRightRing_}) {
        ring->skip(ring->size());
    }
}

void VSoundboardPlayerImpl::append(SoundInstance* instance) {
    instance->previous = last_;
    instance->next = nullptr;
    (last_ != nullptr ? last_->next : first_) = instance;
    last_ = instance;
}

// The instance must be in the list. One with no neighbours that isn't listed would pass for the
// sole element and set first_ and last_ to null, losing every listed sound.
void VSoundboardPlayerImpl::unlink(SoundInstance* instance) {
    (instance->previous != nullptr ? instance->previous->next : first_) = instance->next;
    (instance->next != nullptr ? instance->next->previous : last_) = instance->previous;
    instance->previous = instance->next = nullptr;
}

void VSoundboardPlayerImpl::retire(SoundInstance* instance) {
    if (instance->pooled) {
        // A plain list is enough here, as only the audio side, or shutdown after locking it out,
        // touches it.
        SoundInstance*& list = instance->isStretchable() ? freeStretchable_ : freeInstances_;
        instance->next = list;
        list = instance;
        return;
    }
    instance->next = retired_.load(std::memory_order_relaxed);
    // A failed exchange writes the current head into instance->next, so the retry is already
    // linked correctly. The release publishes the instance's last changes to the thread that
    // deletes it.
    while (!retired_.compare_exchange_weak(instance->next, instance, std::memory_order_release,
                                           std::memory_order_relaxed)) {}
}

// For shutdown only: unlike retire, it may delete at once, because it runs on the control side.
void VSoundboardPlayerImpl::release(SoundInstance* instance) {
    if (instance->pooled) {
        retire(instance);
    } else {
        delete instance;
    }
}

}  // namespace kestrane::soundboard

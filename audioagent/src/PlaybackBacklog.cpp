#include "kestrane/audioagent/PlaybackBacklog.hpp"

#include <algorithm>
#include <cstring>

namespace kestrane::audioagent {

namespace {

// Rises from 0 to 1 across a crossfade of `frames`: the weight of the signal faded in.
float fadeIn(std::size_t frame, std::size_t frames = PlaybackBacklog::crossfadeFrames) {
    return (static_cast<float>(frame) + 0.5f) / static_cast<float>(frames);
}

// About a second of answers at 256-frame blocks: long enough that every ordinary dip of the backlog shows.
constexpr std::size_t answersPerWindow = 160;

}  // namespace

PlaybackBacklog::PlaybackBacklog(std::size_t channels, std::size_t blockFrames, std::size_t serverTargetFrames,
                                 std::size_t serverStartFrames)
    : channels_(channels),
      blockFrames_(std::max(blockFrames, crossfadeFrames)),
      serverTargetFrames_(serverTargetFrames),
      // Capture fragments and the server's requests come at their own times: up to about two blocks
      // waiting here is ordinary jitter, three means the capture side runs ahead.
      cutAboveFrames_(3 * blockFrames_ + crossfadeFrames),
      keepFrames_(blockFrames_ + crossfadeFrames),
      capacityFrames_(cutAboveFrames_ + 64 * blockFrames_),
      queue_(capacityFrames_ * channels_),
      history_((blockFrames_ + matchFrames) * channels_),
      holdFrames_(heldLevel(serverStartFrames)) {}

// Three blocks leave room for a wake-up that comes a block late; a server that starts below that is held
// at its target, where a late wake-up finds the most left.
std::size_t PlaybackBacklog::heldLevel(std::size_t serverStartFrames) const {
    return serverStartFrames >= 3 * blockFrames_ ? std::min(serverStartFrames, serverTargetFrames_)
                                                 : serverTargetFrames_;
}

void PlaybackBacklog::serverBufferChanged(std::size_t serverTargetFrames, std::size_t serverStartFrames) {
    serverTargetFrames_ = serverTargetFrames;
    holdFrames_ = std::min(heldLevel(serverStartFrames) + raisedFrames_, serverTargetFrames_);
    serverAfterAnswer_ = 0;  // measured from the old target
}

void PlaybackBacklog::push(const float* interleaved, std::size_t frames) {
    if (frames > capacityFrames_) {
        interleaved += (frames - capacityFrames_) * channels_;
        frames = capacityFrames_;
    }
    if (frames_ + frames > capacityFrames_) {
        dropFront(frames_ + frames - capacityFrames_);
    }
    std::memcpy(frameAt(frames_), interleaved, frames * channels_ * sizeof(float));
    frames_ += frames;
    pushedSinceServerTook_ += frames;
    capturedSinceRepeat_ = capturedSinceRepeat_ || frames > 0;
}

std::size_t PlaybackBacklog::serverBeforeAnswer(std::size_t wanted) const {
    return serverTargetFrames_ - std::min(serverTargetFrames_, wanted);
}

std::size_t PlaybackBacklog::pull(float* destination, std::size_t wanted) {
    const std::size_t serverBefore = serverBeforeAnswer(wanted);
    noteWhatTheServerTook(serverBefore);
    if (frames_ > cutAbove()) {
        cutSurplus(frames_ - keepFrames_, counters_.burstCuts);
    }
    const std::size_t room = holdFrames_ - std::min(holdFrames_, serverBefore);
    if (!fillingAtStart() && frames_ < room && serverBefore + frames_ < insertBelow()) {
        insertRepeat();
    }
    const std::size_t count = std::min(room, frames_);
    std::memcpy(destination, frameAt(0), count * channels_ * sizeof(float));
    remember(frameAt(0), count);
    dropFront(count);
    serverAfterAnswer_ = serverBefore + count;
    reachedHold_ = reachedHold_ || serverBefore + count >= holdFrames_;
    countAnswer(serverAfterAnswer_, frames_);
    return count;
}

// A server that holds a cycle and a block plays on into the next cycle without these frames, and needs no
// repeat (it is above where one is inserted). The window sees the answer it would have seen: nothing left
// queued, so what waits for the capture is never taken for a standing backlog.
bool PlaybackBacklog::leaveForCapture(std::size_t wanted) {
    const std::size_t serverBefore = serverBeforeAnswer(wanted);
    const std::size_t room = holdFrames_ - std::min(holdFrames_, serverBefore);
    if (frames_ >= room || room > blockFrames_ || serverBefore < serverCycle() + blockFrames_) {
        return false;
    }
    countAnswer(serverBefore + frames_, 0);
    return true;
}

void PlaybackBacklog::countAnswer(std::size_t serverAfter, std::size_t stillQueued) {
    highestServerInWindow_ = std::max(highestServerInWindow_, serverAfter);
    lowestInWindow_ = std::min(lowestInWindow_, stillQueued);
    if (++answersInWindow_ == answersPerWindow) {
        closeWindow();
    }
}

// Frames that never left through a whole window are latency and nothing else; cutting them in pieces of
// at least half a block keeps corrections rare. A server that stayed below the held level by more than
// half a block through the window is topped up by one block, so the level stays within a block of where
// every start begins.
void PlaybackBacklog::closeWindow() {
    if (lowestInWindow_ >= crossfadeFrames + blockFrames_ / 2) {
        cutSurplus(lowestInWindow_ - crossfadeFrames, counters_.drops);
    } else if (highestServerInWindow_ + blockFrames_ / 2 < holdFrames_) {
        insertRepeat();
    }
    lowestInWindow_ = SIZE_MAX;
    highestServerInWindow_ = 0;
    cycleOfLastWindow_ = cycleInWindow_;
    cycleInWindow_ = 0;
    answersInWindow_ = 0;
    pastStart_ = true;
}

// A server reads its buffer in cycles: PulseAudio's are about a block, PipeWire's are its graph's quantum
// (up to 2048 frames), and capture then comes in pieces of that size too. What it took since the last answer
// shows its cycle. A server that takes nothing while more than its whole buffer's worth was captured does not
// play at the level it is held at (a graph cycle longer than that level): it is held at its target instead.
void PlaybackBacklog::noteWhatTheServerTook(std::size_t serverBefore) {
    if (serverBefore < serverAfterAnswer_) {
        cycleInWindow_ = std::max(cycleInWindow_, serverAfterAnswer_ - serverBefore);
        pushedSinceServerTook_ = 0;
    } else if (serverBefore >= holdFrames_ && holdFrames_ < serverTargetFrames_ &&
               pushedSinceServerTook_ > serverTargetFrames_ + 2 * blockFrames_) {
        raisedFrames_ = serverTargetFrames_;
        holdFrames_ = serverTargetFrames_;
    }
}

std::size_t PlaybackBacklog::serverCycle() const {
    return std::max({blockFrames_, cycleInWindow_, cycleOfLastWindow_});
}

// Capture fragments and the server's requests come at their own times: up to about a cycle and a block
// waiting here is ordinary jitter, more means the capture side runs ahead.
std::size_t PlaybackBacklog::cutAbove() const {
    return std::max(cutAboveFrames_, serverCycle() + 2 * blockFrames_ + crossfadeFrames);
}

// Running dry while the streams start (the devices waking, the server's first requests) says nothing
// about the wake-ups to come: only a server that had run through a window of answers is held higher.
void PlaybackBacklog::serverRanDry() {
    if (pastStart_ && holdFrames_ < serverTargetFrames_) {
        raisedFrames_ += blockFrames_;
        holdFrames_ = std::min(holdFrames_ + blockFrames_, serverTargetFrames_);
    }
}

// While the server first fills it asks for far more than has been captured. Held under its target, it
// starts playing from a level that needs no help there, and repeats would only stay as latency (each start
// would keep however many it happened to get); a server held at its target is filled as fast as it can be.
bool PlaybackBacklog::fillingAtStart() const {
    return holdFrames_ < serverTargetFrames_ && !reachedHold_ && !pastStart_;
}

// The server's level after an answer dips by up to about a cycle and a block with the ordinary jitter;
// below that it is draining (but never let it come within a block of running dry).
std::size_t PlaybackBacklog::insertBelow() const {
    return std::max(blockFrames_, holdFrames_ - std::min(holdFrames_, serverCycle() + blockFrames_));
}

void PlaybackBacklog::dropFront(std::size_t frames) {
    frames = std::min(frames, frames_);
    std::memmove(frameAt(0), frameAt(frames), (frames_ - frames) * channels_ * sizeof(float));
    frames_ -= frames;
}

// How far `a` and `b` (interleaved frames) differ over `frames`: the sum of squared differences.
float PlaybackBacklog::mismatch(const float* a, const float* b, std::size_t frames) const {
    float sum = 0.0f;
    for (std::size_t sample = 0; sample < frames * channels_; ++sample) {
        const float difference = a[sample] - b[sample];
        sum += difference * difference;
    }
    return sum;
}

// The frames that would have played next fade into the first frames kept. The cut ends where what is kept
// goes on as the frames that would have played next do (a voice's period, a tone's phase): a cut that
// joined a tone in another phase would cancel it for a moment and spread it over other frequencies, a crack
// in the voice at every correction. Up to a splice search less than asked is cut; the rest stays for the
// next correction. Ties go to the longest cut, so a signal without a shape is cut as asked.
void PlaybackBacklog::cutSurplus(std::size_t surplus, std::uint64_t& count) {
    if (surplus == 0) {
        return;
    }
    const std::size_t compared = std::min(matchFrames, frames_ - surplus);
    const std::size_t shortest = surplus > spliceSearchFrames ? surplus - spliceSearchFrames : 1;
    std::size_t cut = surplus;
    float best = mismatch(frameAt(0), frameAt(surplus), compared);
    for (std::size_t candidate = surplus - 1; candidate >= shortest && candidate > 0; --candidate) {
        const float differs = mismatch(frameAt(0), frameAt(candidate), compared);
        if (differs < best) {
            best = differs;
            cut = candidate;
        }
    }
    for (std::size_t frame = 0; frame < crossfadeFrames; ++frame) {
        const float in = fadeIn(frame);
        const float* next = frameAt(frame);
        float* kept = frameAt(cut + frame);
        for (std::size_t channel = 0; channel < channels_; ++channel) {
            kept[channel] = next[channel] * (1.0f - in) + kept[channel] * in;
        }
    }
    dropFront(cut);
    counters_.framesDropped += cut;
    ++count;
}

// The end of what was played is queued again in front of what waits, so its end joins the waiting frames as
// it did the first time. It starts at least half a block before that end, where the frames before it went
// on as the last frames played did and those after it as the waiting frames do: a tone goes on in its phase
// across the join. It fades in from the waiting frames, which are what the server's last frames led into;
// with none waiting (every frame goes to the server as soon as it has room) the matched join stands alone.
void PlaybackBacklog::insertRepeat() {
    if (!capturedSinceRepeat_) {
        return;
    }
    const std::size_t historyFrames = history_.size() / channels_;
    const float* playedLast = history_.data() + (historyFrames - matchFrames) * channels_;
    const std::size_t waiting = std::min(frames_, matchFrames);
    const auto misfit = [&](std::size_t from) {
        const float* start = history_.data() + from * channels_;
        return mismatch(start - matchFrames * channels_, playedLast, matchFrames) +
               mismatch(start, frameAt(0), waiting);
    };
    // The longest repeat wins a tie, so a signal without a shape repeats a whole block.
    std::size_t from = matchFrames;
    float best = misfit(from);
    for (std::size_t candidate = from + 1; candidate <= matchFrames + blockFrames_ / 2; ++candidate) {
        const float differs = misfit(candidate);
        if (differs < best) {
            best = differs;
            from = candidate;
        }
    }
    const std::size_t frames = historyFrames - from;
    if (frames_ + frames > capacityFrames_) {
        return;
    }
    std::memmove(frameAt(frames), frameAt(0), frames_ * channels_ * sizeof(float));
    std::memcpy(frameAt(0), history_.data() + from * channels_, frames * channels_ * sizeof(float));
    const std::size_t faded = std::min(crossfadeFrames, frames_);
    for (std::size_t frame = 0; frame < faded; ++frame) {
        const float in = fadeIn(frame, faded);
        const float* continuation = frameAt(frames + frame);
        float* repeated = frameAt(frame);
        for (std::size_t channel = 0; channel < channels_; ++channel) {
            repeated[channel] = continuation[channel] * (1.0f - in) + repeated[channel] * in;
        }
    }
    frames_ += frames;
    counters_.framesInserted += frames;
    ++counters_.inserts;
    capturedSinceRepeat_ = false;
}

void PlaybackBacklog::remember(const float* played, std::size_t frames) {
    const std::size_t historyFrames = history_.size() / channels_;
    if (frames >= historyFrames) {
        std::memcpy(history_.data(), played + (frames - historyFrames) * channels_, history_.size() * sizeof(float));
        return;
    }
    std::memmove(history_.data(), history_.data() + frames * channels_,
                 (historyFrames - frames) * channels_ * sizeof(float));
    std::memcpy(history_.data() + (historyFrames - frames) * channels_, played, frames * channels_ * sizeof(float));
}

}  // namespace kestrane::audioagent

#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrane::audioagent {

// Processed audio (interleaved floats) on its way from the capture side to a playback stream, which asks
// for it at its own device's pace. Capture and playback run on different clocks, and a stalled thread
// delivers a burst: left alone, the difference would pile up here or drain the server's buffer, so the
// latency would wander. The server's buffer is held at a level and never filled beyond it: the level it
// starts playing from, or its target when that start level is under three blocks (too little for a late
// wake-up). Filled up whenever it asks, and helped with repeats while it first fills, a server would keep
// whatever the start's timing had left there, and starts would differ by blocks. What stands here beyond
// that level through a whole window of answers (never the ordinary coming and going between capture and
// playback) is cut out, a burst at once; a server that never came within half a block of the level in a
// window gets one block of what was just played again, and at once when it would run nearly dry. A server
// that ran dry after its start is held a block higher from then on. A server that reads in long cycles
// (PipeWire's graph) swings by a cycle between answers, and capture comes a cycle at a time: the bounds
// widen by the longest cycle seen lately, and a server that takes nothing at the held level is held at its
// target. The splices are crossfaded, so a correction is heard as little as possible. Every frame queued goes
// to the server as soon as it has room for it, but for a request that could take only part of a block while
// the server still holds enough: the capture due in the same cycle answers it whole. A repeat continues from
// what was played last, kept here.
// A repeat bridges the wait for the next capture, one per capture: a capture side that stops (a stalled
// thread, capture discarded while it catches up, a muted or changed voice on its way) lets the server run
// dry into silence rather than play its last block again and again.
// One thread only (the stream's); nothing allocates after construction.
class PlaybackBacklog {
public:
    struct Counters {
        std::uint64_t framesDropped = 0;
        std::uint64_t framesInserted = 0;
        std::uint64_t drops = 0;  // standing backlog cut
        std::uint64_t inserts = 0;
        std::uint64_t burstCuts = 0;  // a burst cut at once (a held-up thread, not a clock)
    };

    // `blockFrames`: the capture side's block, the unit of a correction. `serverTargetFrames`: the buffer
    // the playback stream asks the server to hold (what it asks for is measured from there).
    // `serverStartFrames`: what the server must hold before it plays (its prebuffer).
    PlaybackBacklog(std::size_t channels, std::size_t blockFrames, std::size_t serverTargetFrames,
                    std::size_t serverStartFrames);

    static constexpr std::size_t crossfadeFrames = 32;
    // A splice is placed where the waveforms on both sides meet best, compared over matchFrames, within
    // spliceSearchFrames of where it was asked for (a period of a voice down to about 90 Hz at 48 kHz).
    static constexpr std::size_t matchFrames = 96;
    static constexpr std::size_t spliceSearchFrames = 512;

    // Queues frames; a burst beyond the capacity loses its oldest part (the next pull cuts anyway).
    void push(const float* interleaved, std::size_t frames);
    // Answers what the server asks for (`wanted` frames, how far its buffer is below its target): copies
    // into `destination` what brings the server up to the held level and returns how many. Cuts or
    // inserts first when needed.
    std::size_t pull(float* destination, std::size_t wanted);
    // Whether a request for `wanted` frames can be left for the capture that comes next (answered now, each
    // block would reach the server in two pieces), and if so takes it as answered with everything queued:
    // true while what is queued is less than the server lacks of its held level, that is at most a block,
    // and the server holds at least a cycle and a block.
    bool leaveForCapture(std::size_t wanted);
    // The server ran dry: from now on it is held a block higher, up to its target (not while it starts).
    void serverRanDry();
    // The server changed the buffer it keeps for the stream (PipeWire enlarges it when its graph's cycle
    // grows): its requests are measured from the new target from now on.
    void serverBufferChanged(std::size_t serverTargetFrames, std::size_t serverStartFrames);

    std::size_t queuedFrames() const { return frames_; }
    const Counters& counters() const { return counters_; }

private:
    float* frameAt(std::size_t frame) { return queue_.data() + frame * channels_; }
    void dropFront(std::size_t frames);
    float mismatch(const float* a, const float* b, std::size_t frames) const;
    void cutSurplus(std::size_t surplus, std::uint64_t& count);
    std::size_t heldLevel(std::size_t serverStartFrames) const;
    std::size_t serverBeforeAnswer(std::size_t wanted) const;
    // One answer in the window: the server's level after it and what stayed queued here.
    void countAnswer(std::size_t serverAfter, std::size_t stillQueued);
    void closeWindow();
    void noteWhatTheServerTook(std::size_t serverBefore);
    std::size_t serverCycle() const;
    std::size_t cutAbove() const;
    std::size_t insertBelow() const;
    bool fillingAtStart() const;
    void insertRepeat();
    void remember(const float* played, std::size_t frames);

    const std::size_t channels_;
    const std::size_t blockFrames_;
    std::size_t serverTargetFrames_;
    const std::size_t cutAboveFrames_;
    const std::size_t keepFrames_;
    const std::size_t capacityFrames_;
    std::vector<float> queue_;
    std::size_t frames_ = 0;
    std::vector<float> history_;             // the last block and a match handed to the server
    std::size_t lowestInWindow_ = SIZE_MAX;  // the fewest frames left queued after an answer in this window
    std::size_t highestServerInWindow_ = 0;  // the most the server held after an answer in this window
    std::size_t answersInWindow_ = 0;
    bool pastStart_ = false;             // a whole window of answers has passed
    bool reachedHold_ = false;           // the server has held the level once
    std::size_t holdFrames_;             // the level the server is held at
    std::size_t raisedFrames_ = 0;       // how far above its start level (ran dry, or took nothing there)
    std::size_t serverAfterAnswer_ = 0;  // what the server held after the last answer
    std::size_t cycleInWindow_ = 0;      // the most the server took between two answers in this window
    std::size_t cycleOfLastWindow_ = 0;
    std::size_t pushedSinceServerTook_ = 0;  // frames captured since the server last took any
    bool capturedSinceRepeat_ = true;        // frames came since the last repeat
    Counters counters_;
};

}  // namespace kestrane::audioagent

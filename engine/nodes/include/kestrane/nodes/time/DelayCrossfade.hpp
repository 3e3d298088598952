#pragma once

namespace kestrane::core::nodes {

// The blend of the crossfading delays from the read position in use to a new one, and the delay time that
// waits while a blend runs (the latest one wins).
struct DelayCrossfade {
    bool active = false;
    double oldWeight = 1.0;  // share of the old read position, from 1 down to 0
    double step = 2.0;
    float waitingTime = -1.0f;  // seconds; negative: none

    void begin() {
        active = true;
        oldWeight = 1.0;
        waitingTime = -1.0f;
    }
    void setTime(float milliseconds, float sampleRate);
    // Starts a blend from the read position in use to a new one.
    template <class Position>
    void moveTo(Position& read, Position& oldRead, Position newRead) {
        oldRead = read;
        read = newRead;
        begin();
    }
    // A new delay time waits while a blend runs: true when it has to wait (and is kept for later).
    bool deferred(float seconds) {
        if (active) {
            waitingTime = seconds;
        }
        return active;
    }
    // Moves on by one frame; true when the blend has just ended.
    bool advance() {
        if (!active) {
            return false;
        }
        oldWeight -= step;
        active = oldWeight >= 0.0;
        return !active;
    }
    double blend(double newer, double older) const { return newer * (1.0 - oldWeight) + older * oldWeight; }
};

}  // namespace kestrane::core::nodes

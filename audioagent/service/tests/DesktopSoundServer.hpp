#pragma once

// A private sound server as a desktop has one: speakers, and a microphone that hears a steady tone.
#include "VirtualMicrophoneTone.hpp"
#include "kestrane/testing/PrivatePulseAudio.hpp"

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrane::audioagent::testrig {

constexpr double kTestToneHz = 220.0;

struct DesktopSoundServer {
    explicit DesktopSoundServer(const std::vector<std::string>& nullSinks = {"speakers", "microphone_feed"})
        : sound(nullSinks) {
        setUpDevices();
    }

    void setUpDevices() {
        sound.loadModule("module-sine", {"sink=microphone_feed", "frequency=220"});
        if (sound.pactl({"set-default-source", "microphone_feed.monitor"}) != 0 ||
            sound.pactl({"set-default-sink", "speakers"}) != 0) {
            throw std::runtime_error("can't choose the default devices");
        }
        sound.keepAtLowLatency({"speakers", "microphone_feed"});
    }

    void restart() {
        sound.restart();
        setUpDevices();
    }

    // Whether the virtual microphone carries a tone of `hz` (the microphone's own by default) within `limit`.
    bool toneHeardWithin(std::chrono::seconds limit, double hz = kTestToneHz) const {
        return testrig::toneHeardWithin(sound.folder(), hz, limit);
    }

    testing::PrivatePulseAudio sound;
};

}  // namespace kestrane::audioagent::testrig

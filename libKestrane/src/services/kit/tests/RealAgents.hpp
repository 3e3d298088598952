#pragma once

// The real agent programs of this build, linked into a kit folder of the test's own (a link keeps each
// test's agents distinct files, so one test's stale-agent check never meets another test's agents), beside
// a private sound server and a broker on free ports.
#include "BusTestSupport.hpp"
#include "kestrane/services/kit/KitService.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/PrivatePulseAudio.hpp"
#include "kestrane/testing/ProgramLink.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace kestrane::kittest {

struct RealAgents {
    static constexpr int kToneHz = 220;

    explicit RealAgents(testing::SoundServerKind kind = testing::SoundServerKind::PulseAudio)
        : sound({"speakers", "microphone"}, {}, kind) {
        std::filesystem::create_directories(kit);
        testing::linkProgram(KESTRANE_AUDIO_AGENT_PROGRAM, kit / "KestraneAudioAgent");
        testing::linkProgram(KESTRANE_CDS_AGENT_PROGRAM, kit / "KestraneCDSAgent");
        // The content agent keeps its key and state in the test's folder. It names a content service that
        // nothing answers: it joins the bus all the same, and these tests ask it for no content.
        for (const char* name : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            ::setenv(name, folder.path().c_str(), 1);
        ::setenv("KESTRANE_CDS_HOST", "https://127.0.0.1:9", 1);
        ::setenv("KESTRANE_CDS_API_KEY", "test", 1);
        ::setenv("KESTRANE_CDS_PARTNER_USER_ID", "test", 1);
        ::setenv("KESTRANE_CDS_PIN", "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", 1);
        ::setenv("KSTR_CDSA_DOWNLOAD_PATH", (folder.path() / "content").c_str(), 1);
        ::setenv("KESTRANE_STREAM_ON_START", "1", 1);
        // The sound libraries keep memory to process end; the agents' own code is leak-checked elsewhere.
        ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        // The microphone plays a test tone, as make run's private server does. PipeWire's PulseAudio server
        // has no module-sine: a client plays the tone there.
        if (kind == testing::SoundServerKind::PulseAudio) {
            sound.loadModule("module-sine", {"sink=microphone", "frequency=" + std::to_string(kToneHz)});
        } else {
            tone = std::make_unique<testing::ChildProcess>(
                std::vector<std::string>{"sh", "-c",
                                         "sox -n -r 48000 -c 1 -b 16 -e signed -t raw - synth 86400 sine " +
                                             std::to_string(kToneHz) +
                                             " vol 0.5 | pacat --raw --format=s16le --rate=48000 --channels=1 "
                                             "--latency-msec=20 -d microphone"},
                folder.path() / "tone.log");
        }
        sound.pactl({"set-default-source", "microphone.monitor"});
        sound.pactl({"set-default-sink", "speakers"});
        sound.keepAtLowLatency({"speakers", "microphone"});
    }

    KitSettings settings() const {
        KitSettings kitSettings;
        kitSettings.bus = {addresses.publish, addresses.subscribe};
        kitSettings.processes.kitFolder = kit;
        kitSettings.processes.environment = QProcessEnvironment::systemEnvironment();
        return kitSettings;
    }

    ScratchFolder folder;
    std::filesystem::path kit = folder.path() / "kit";
    testing::PrivatePulseAudio sound;
    std::unique_ptr<testing::ChildProcess> tone;
    bustest::BusAddresses addresses = bustest::BusAddresses::onFreePorts();
};

}  // namespace kestrane::kittest

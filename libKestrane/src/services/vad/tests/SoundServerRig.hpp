#pragma once

#include "kestrane/audioagent/VirtualAudioDevice.hpp"
#include "kestrane/testing/PrivatePulseAudio.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>
#include <string>

namespace kestrane::vadtest {

// A private sound server with a microphone of the user's ("usermic", the default source) and, on request,
// the virtual microphone's sink and remapped source under the names the audio agent gives them.
class SoundServerRig {
public:
    static constexpr const char* userMicrophone = "usermic";

    // The "speakers" sink also comes back when the server is restarted.
    SoundServerRig() : pulse({"speakers"}) {
        pulse.loadModule("module-remap-source", {"master=speakers.monitor", std::string("source_name=") + userMicrophone});
        setDefaultSource(userMicrophone);
    }

    static std::string virtualSource() { return std::string(audioagent::VirtualAudioDevice::sourceName); }
    static std::string virtualSink() { return std::string(audioagent::VirtualAudioDevice::sinkName); }

    // The sink's module; the source goes with it.
    int addVirtualSink() { return pulse.loadNullSink(virtualSink()); }
    int addVirtualSource(const std::string& master) {
        return pulse.loadModule("module-remap-source", {"master=" + master, "source_name=" + virtualSource()});
    }
    void addVirtualMicrophone() {
        addVirtualSink();
        addVirtualSource(virtualSink() + ".monitor");
    }

    void setDefaultSource(const std::string& name) {
        if (pulse.pactl({"set-default-source", name}) != 0)
            throw std::runtime_error("cannot make " + name + " the default source");
    }
    std::string defaultSource() const {
        std::string name;
        std::getline(pactlOutput({"get-default-source"}), name);
        return name;
    }
    bool hasSource(const std::string& name) const {
        auto output = pactlOutput({"list", "sources", "short"});
        for (std::string line; std::getline(output, line);) {
            if (line.find("\t" + name + "\t") != std::string::npos)
                return true;
        }
        return false;
    }

    testing::PrivatePulseAudio pulse;

private:
    // What pactl printed, alone.
    std::istringstream pactlOutput(std::vector<std::string> arguments) const {
        const auto file = pulse.folder() / "pactl-output";
        std::filesystem::remove(file);
        arguments.insert(arguments.begin(), "pactl");
        if (testing::ChildProcess::run(arguments, file) != 0)
            throw std::runtime_error("pactl " + arguments[1] + " failed");
        std::ifstream output(file);
        std::ostringstream text;
        text << output.rdbuf();
        return std::istringstream(text.str());
    }
};

}  // namespace kestrane::vadtest

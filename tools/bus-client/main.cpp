// kestrane-bus: sends one command to the audio agent over the bus and prints the reply.
#include "BusClient.hpp"
#include "StreamDeviceChoice.hpp"
#include "kestrane/bus/SignedErrorCode.hpp"
#include "kestrane/json/Json.hpp"
#include "kestrane/services/runtime/RuntimeFolder.hpp"

#include <spdlog/spdlog.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <thread>

namespace {

constexpr std::string_view kUsage = R"(usage: kestrane-bus [--pub ADDRESS] [--sub ADDRESS] [--timeout MS] COMMAND ...
  selectVoice VOICE_FILE [ID]     load a voice document (JSON) as the live voice
  selectVoice ID                  the content agent's voice of that id (anything but a file is an id)
  playSound PATH [ID]             play a sound file into the virtual microphone
  playSound ID                    the content agent's sound of that id
  SetVolumeGain TYPE VALUE        TYPE: input, monitor, streaming or voiceChanger
  GetVolumeGain TYPE
  getVoiceParameters
  setVoiceParameter NAME VALUE
  getAudioDevices                 list the sources (inputs) and sinks (outputs) with their ids
  StartAudioStreaming INPUT [MONITOR]
                                  stream the source INPUT through the voice into the virtual microphone,
                                  heard on the sink MONITOR (default: the default sink); each by id or name
  enableVoiceChanger|setHearMyself|enableBackgroundSounds|EnableMuteMic on|off
                                  switch the voice changer, hear myself (the voice on the monitor sink),
                                  the background sounds or the microphone mute
  stopAllSounds                   stop every soundboard sound
  Shutdown [REASON]               ask every bus participant to end
Addresses default to the desktop program's bus: KESTRANE_BROKER_PUB_ADDRESS and KESTRANE_BROKER_SUB_ADDRESS
when set, else the ipc:// endpoints in $XDG_RUNTIME_DIR/kestrane.
Prints the reply's JSON; exits 0 for a reply without error, 1 for an error reply, 2 for no reply or bad use.)";

std::optional<double> parseNumber(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

bool isSwitch(std::string_view command) {
    return command == "enableVoiceChanger" || command == "setHearMyself" || command == "enableBackgroundSounds" ||
           command == "EnableMuteMic";
}

int usage(std::string_view problem) {
    std::cerr << problem << "\n" << kUsage << "\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    kestrane::tools::BusClient::Addresses addresses;
    long long timeoutMs = 10000;
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if ((word == "--pub" || word == "--sub" || word == "--timeout") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (word == "--pub")
                addresses.subscribe = value;
            if (word == "--sub")
                addresses.publish = value;
            if (word == "--timeout") {
                const auto number = parseNumber(value);
                if (!number || *number <= 0)
                    return usage("--timeout needs a positive number of milliseconds");
                timeoutMs = static_cast<long long>(*number);
            }
        } else {
            words.push_back(word);
        }
    }
    if (words.empty())
        return usage("no command");
    // The desktop program's bus unless both addresses are given: the same rule it follows.
    if (addresses.publish.empty() || addresses.subscribe.empty()) {
        try {
            const auto configured = kestrane::configuredBusAddresses();
            addresses.publish = addresses.publish.empty() ? configured.subscribe : addresses.publish;
            addresses.subscribe = addresses.subscribe.empty() ? configured.publish : addresses.subscribe;
        } catch (const std::exception& error) {
            return usage(error.what());
        }
    }
    // Standard output is the reply; the bus's own chatter stays out of it.
    spdlog::set_level(spdlog::level::err);

    const std::string& command = words[0];
    nlohmann::json object;
    std::vector<kestrane::agents::bus::RawDataPart> rawData;
    const auto argument = [&words](std::size_t index) -> std::optional<std::string> {
        return index < words.size() ? std::optional(words[index]) : std::nullopt;
    };
    // A file argument travels with the command; any other names content that the agent asks the content agent for.
    const bool namesFile = argument(1) && std::filesystem::is_regular_file(*argument(1));
    if (command == "selectVoice" && argument(1) && !namesFile) {
        object = {{"id", *argument(1)}};
    } else if (command == "selectVoice" && argument(1)) {
        std::ifstream file(*argument(1), std::ios::binary);
        if (!file)
            return usage("cannot read the voice file " + *argument(1));
        rawData.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        object = {{"id", argument(2).value_or(*argument(1))}};
    } else if (command == "playSound" && argument(1) && !namesFile) {
        object = {{"id", *argument(1)}};
    } else if (command == "playSound" && argument(1)) {
        object = {{"id", argument(2).value_or(*argument(1))}, {"path", *argument(1)}};
    } else if ((command == "SetVolumeGain" || command == "setVoiceParameter") && argument(2)) {
        const auto value = parseNumber(*argument(2));
        if (!value)
            return usage("the value must be a number");
        object = command == "SetVolumeGain" ? nlohmann::json{{"type", *argument(1)}, {"value", *value}}
                                            : nlohmann::json{{"name", *argument(1)}, {"value", *value}};
    } else if (command == "GetVolumeGain" && argument(1)) {
        object = {{"type", *argument(1)}};
    } else if (command == "getAudioDevices") {
        object = nlohmann::json::object();
    } else if (command == "StartAudioStreaming" && argument(1)) {
        // The devices are looked up on the bus first, below.
    } else if (isSwitch(command) && (argument(1) == "on" || argument(1) == "off")) {
        object = {{"enabled", argument(1) == "on"}};
    } else if (command == "Shutdown") {
        object = {{"reason", argument(1).value_or("requested from kestrane-bus")}};
    } else if (command != "getVoiceParameters" && command != "stopAllSounds") {
        return usage("unknown command or missing arguments: " + command);
    }

    try {
        kestrane::tools::BusClient client(addresses);
        if (command == "StartAudioStreaming") {
            const auto listing =
                client.request("getAudioDevices", nlohmann::json::object(), {}, std::chrono::milliseconds(timeoutMs));
            if (!listing || listing->payload.contains("error")) {
                std::cerr << "Can't list the audio devices: " << (listing ? listing->payload.dump() : "no reply")
                          << "\n";
                return 2;
            }
            const auto choice = kestrane::tools::chooseStreamDevices(
                listing->payload.value("object", nlohmann::json())["devices"], *argument(1), argument(2));
            if (const auto* problem = std::get_if<std::string>(&choice)) {
                std::cerr << *problem << "\n";
                return 2;
            }
            const auto& ids = std::get<kestrane::tools::StreamDeviceChoice>(choice);
            object = {{"inputDeviceId", ids.inputDeviceId},
                      {"virtualDeviceId", ids.virtualDeviceId},
                      {"monitorDeviceId", ids.monitorDeviceId}};
        }
        const auto id = client.send(command, object, std::move(rawData));
        if (command == "Shutdown") {
            // Nobody answers a shutdown; give the message a moment on the wire.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            std::cout << "Shutdown sent\n";
            return 0;
        }
        const auto reply = client.waitForReply(id, std::chrono::milliseconds(timeoutMs));
        if (!reply) {
            std::cerr << "No reply from the audio agent within " << timeoutMs << " ms\n";
            return 2;
        }
        auto shown = reply->payload;
        kestrane::agents::bus::readErrorCodeAsSigned(shown);
        std::cout << shown.dump(2) << "\n";
        return reply->payload.contains("error") ? 1 : 0;
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 2;
    }
}

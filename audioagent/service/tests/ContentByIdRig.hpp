#pragma once

// Both agents as users run them: the broker, KestraneAudioAgent, KestraneCDSAgent and the stand-in content
// service (which also hands out the account side's token) as programs of this build, on free loopback
// ports, beside a private sound server whose microphone hears a steady tone.
#include "BusClient.hpp"
#include "BusTestSupport.hpp"
#include "DesktopSoundServer.hpp"
#include "kestrane/testing/CheckoutPaths.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/Eventually.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>

namespace kestrane::audioagent {

namespace bus = agents::bus;
using namespace std::chrono_literals;
using nlohmann::json;

// The example voice "higher" lifts the pitch by this ratio; the stand-in's "Beep" is a 1 kHz tone.
constexpr double kHigherRatio = 1.4;
constexpr double kBeepHz = 1000.0;

inline std::string fileText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline std::filesystem::path program(const std::string& relative) { return buildTree() / relative; }

struct ContentByIdRig {
    explicit ContentByIdRig(std::vector<std::string> standInOptions = {}) {
        setenv("KESTRANE_BROKER_PUB_ADDRESS", addresses.publish.c_str(), 1);
        setenv("KESTRANE_BROKER_SUB_ADDRESS", addresses.subscribe.c_str(), 1);
        setenv("KESTRANE_STREAM_ON_START", "1", 1);
        // A content request lost while the content agent restarts is given up soon.
        setenv("KESTRANE_CONTENT_TIMEOUT_MS", "3000", 1);
        // The programs' own code is leak-checked by the in-process tests; the sound libraries keep memory to exit.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        setenv("XDG_DATA_HOME", scratch.file("data").c_str(), 1);
        setenv("XDG_STATE_HOME", scratch.file("state").c_str(), 1);
        setenv("XDG_CONFIG_HOME", scratch.file("config").c_str(), 1);
        setenv("KSTR_CDSA_DOWNLOAD_PATH", downloadFolder().c_str(), 1);
        unsetenv("KESTRANE_CDS_UPLOAD_PATH");

        broker = std::make_unique<testing::ChildProcess>(
            std::vector<std::string>{program("tools/broker/kestrane-broker"), "--pub", addresses.publish, "--sub",
                                     addresses.subscribe},
            scratch.path() / "broker.log");
        std::vector<std::string> standInCommand{program("tools/cds-standin/kestrane-local-service"), "--account-side"};
        standInCommand.insert(standInCommand.end(), standInOptions.begin(), standInOptions.end());
        standIn = std::make_unique<testing::ChildProcess>(standInCommand, standInLog());
        if (!testing::eventually(
                [this] { return fileText(standInLog()).find("account side joined") != std::string::npos; }, 60s)) {
            throw std::runtime_error("the stand-in service did not join the bus: " + fileText(standInLog()));
        }
        setenv("KESTRANE_CDS_HOST", standInSetting("address").c_str(), 1);
        setenv("KESTRANE_CDS_CA_FILE", standInSetting("ca").c_str(), 1);
        setenv("KESTRANE_CDS_PIN", standInSetting("pin").c_str(), 1);
        setenv("KESTRANE_CDS_API_KEY", "end-to-end", 1);
        setenv("KESTRANE_CDS_PARTNER_USER_ID", "end-to-end", 1);

        audioAgent = std::make_unique<testing::ChildProcess>(
            std::vector<std::string>{program("audioagent/service/KestraneAudioAgent")},
            scratch.path() / "audioagent.log");
        startContentAgent();
        client = std::make_unique<tools::BusClient>(tools::BusClient::Addresses{addresses.publish, addresses.subscribe},
                                                    30s);
    }

    void startContentAgent() {
        contentAgent = std::make_unique<testing::ChildProcess>(
            std::vector<std::string>{program("cdsagent/KestraneCDSAgent")}, scratch.path() / "cdsagent.log");
    }

    std::filesystem::path standInLog() const { return scratch.path() / "standin.log"; }
    std::string downloadFolder() const { return scratch.file("cache"); }

    // The first line "<name> <value>" the stand-in printed, or its id of the catalogue entry "<type> <id> <name>".
    std::string standInSetting(const std::string& name) const {
        std::istringstream lines(fileText(standInLog()));
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind(name + " ", 0) == 0)
                return line.substr(name.size() + 1);
        }
        return {};
    }
    std::string catalogueId(const std::string& type, const std::string& name) const {
        std::istringstream lines(fileText(standInLog()));
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string kind, id, rest;
            words >> kind >> id;
            std::getline(words >> std::ws, rest);
            if (kind == type && rest == name)
                return id;
        }
        return {};
    }

    // How many requests reached the service so far.
    std::size_t serviceRequests() const {
        std::istringstream lines(fileText(standInLog()));
        std::size_t count = 0;
        for (std::string line; std::getline(lines, line);)
            count += line.rfind("request ", 0) == 0 ? 1 : 0;
        return count;
    }

    // Once the content agent answers on the bus; the audio agent has then seen it join.
    bool contentAgentAnswers() {
        return testing::eventually(
            [this] { return client->request("GetAssetsFolderPath", json::object(), {}, 1s).has_value(); }, 60s);
    }

    // The reply to the command once it is answered without error: the agents may still be joining the bus,
    // the content agent still waiting for its token.
    std::optional<bus::Message> answered(const std::string& type, const json& object,
                                         std::vector<bus::RawDataPart> rawData = {}) {
        std::optional<bus::Message> reply;
        const auto deadline = std::chrono::steady_clock::now() + 90s;
        while (std::chrono::steady_clock::now() < deadline) {
            reply = client->request(type, object, rawData, 15s);
            if (reply && !reply->payload.contains("error"))
                return reply;
            std::this_thread::sleep_for(500ms);
        }
        ADD_FAILURE() << type << " " << object.dump() << ": " << (reply ? reply->payload.dump() : "no answer");
        return std::nullopt;
    }

    // Sends playSound while recording the virtual microphone; whether a 20 ms stretch carried the beep. A
    // loaded machine may answer after the recording ends: then the sound, cached by now, is played again.
    bool beepHeardWhilePlaying(const std::string& soundId) {
        return beepHeardWhile([&] { return answered("playSound", {{"id", soundId}}).has_value(); });
    }

    // The same for a sound that `play` has played, true when it was acknowledged.
    bool beepHeardWhile(const std::function<bool()>& play) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (beepHeardInOneRecording(play))
                return true;
        }
        return false;
    }

    bool beepHeardInOneRecording(const std::function<bool()>& play) {
        auto recording = std::async(std::launch::async,
                                    [this] { return testrig::recordVirtualMicrophone(server.sound.folder(), 4s); });
        std::this_thread::sleep_for(500ms);
        const bool played = play();
        const auto samples = recording.get();
        constexpr std::size_t frame = testrig::kRecordingRate / 50;
        double loudest = 0.0;
        for (std::size_t start = 0; start + frame <= samples.size(); start += frame) {
            const std::vector<float> stretch(samples.begin() + static_cast<std::ptrdiff_t>(start),
                                             samples.begin() + static_cast<std::ptrdiff_t>(start + frame));
            loudest = std::max(
                loudest, 2.0 * std::abs(dsp::testing::spectrumAt(stretch, kBeepHz, testrig::kRecordingRate)) / frame);
        }
        return played && loudest > 0.1;
    }

    testrig::DesktopSoundServer server;
    ScratchFolder scratch;
    bustest::BusAddresses addresses = bustest::BusAddresses::onFreePorts();
    std::unique_ptr<testing::ChildProcess> broker;
    std::unique_ptr<testing::ChildProcess> standIn;
    std::unique_ptr<testing::ChildProcess> audioAgent;
    std::unique_ptr<testing::ChildProcess> contentAgent;
    std::unique_ptr<tools::BusClient> client;
};

}  // namespace kestrane::audioagent

// selectVoice by id, from the command to the first block the new voice processes: cold (the content agent
// fetches the voice from the content service), warm (from its encrypted cache) and warm while twelve
// downloads trickle in at a byte a second, each beside selectVoice with the description inline, measured
// in the same run and reported as ratios. The content agent and the
// stand-in service (which also hands out the account side's token) are the programs of this build; the
// audio side runs here as the agent runs it: its voice handler, content provider and engine behind a bus
// controller on a real bus.
#include "BrokerThread.hpp"
#include "BusTestSupport.hpp"
#include "DefaultCatalogue.hpp"
#include "SampleMedian.hpp"
#include "kestrane/audioagent/AudioProcessingEngine.hpp"
#include "kestrane/audioagent/service/ContentProvider.hpp"
#include "kestrane/audioagent/service/ContentProviderCallbacks.hpp"
#include "kestrane/audioagent/service/EngineVersionMessageHandler.hpp"
#include "kestrane/audioagent/service/SelectVoiceMessageHandler.hpp"
#include "kestrane/bus/MessagesControllerImpl.hpp"
#include "kestrane/bus/Reactor.hpp"
#include "kestrane/bus/WorkerThread.hpp"
#include "kestrane/sdk/KstrLogger.hpp"
#include "kestrane/testing/CheckoutPaths.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace kestrane::audioagent {
namespace {

namespace bus = agents::bus;
using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBlock = 256;
// Each cold selection needs a voice the content agent has never seen.
constexpr int kColdSelections = 20;
// Downloads the content agent has in progress while a cached voice is selected.
constexpr int kSlowDownloads = 12;

std::string fileText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class VoiceByIdRig {
public:
    VoiceByIdRig() {
        if (engine_.setSampleRate(48000) != 0)
            throw std::runtime_error("the engine refused the sample rate");
        // The engine's logger is first used on the bus threads; made here, it outlives this rig at exit.
        sdk::KstrLogger::instance();
        for (const auto& [name, value] : std::initializer_list<std::pair<const char*, std::string>>{
                 {"KESTRANE_BROKER_PUB_ADDRESS", addresses_.publish},
                 {"KESTRANE_BROKER_SUB_ADDRESS", addresses_.subscribe},
                 {"XDG_DATA_HOME", scratch_.file("data")},
                 {"XDG_STATE_HOME", scratch_.file("state")},
                 {"KSTR_CDSA_DOWNLOAD_PATH", scratch_.file("cache")},
                 {"KESTRANE_CDS_API_KEY", "benchmark"},
                 {"KESTRANE_CDS_PARTNER_USER_ID", "benchmark"},
                 {"ASAN_OPTIONS", "detect_leaks=0"}}) {
            setenv(name, value.c_str(), 1);
        }
        const auto& content = contentFolder_;
        std::filesystem::create_directories(content / "resources");
        standIn_ = std::make_unique<testing::ChildProcess>(
            std::vector<std::string>{(buildTree() / "tools/cds-standin/kestrane-local-service").string(),
                                     content.string(), scratch_.file("tls"), "--account-side"},
            standInLog());
        if (!bustest::eventually(
                [this] { return fileText(standInLog()).find("account side joined") != std::string::npos; }, 60s)) {
            throw std::runtime_error("the stand-in service did not join the bus: " + fileText(standInLog()));
        }
        setenv("KESTRANE_CDS_HOST", standInSetting("address").c_str(), 1);
        setenv("KESTRANE_CDS_CA_FILE", standInSetting("ca").c_str(), 1);
        setenv("KESTRANE_CDS_PIN", standInSetting("pin").c_str(), 1);
        writeVoices(content);

        controller_.registerHandler(std::make_unique<SelectVoiceMessageHandler>(engine_, content_, sender_));
        controller_.registerHandler(std::make_unique<EngineVersionMessageHandler>(bus::SemanticVersion{}));
        registerContentProviderCallbacks(controller_, content_);
        reactorThread_.start();
        controllerThread_.start();
        contentAgent_ = std::make_unique<testing::ChildProcess>(
            std::vector<std::string>{(buildTree() / "cdsagent/KestraneCDSAgent").string()},
            scratch_.path() / "cdsagent.log");
    }

    // The seconds from handing the command to the controller to the end of the first block the voice
    // processes; nothing when the voice was not selected in time.
    std::optional<double> select(const std::string& id, std::vector<bus::RawDataPart> description = {}) {
        const auto start = Clock::now();
        controller_.onMessage(bustest::desktopCommand("selectVoice", {{"id", id}}, std::move(description)));
        while (true) {
            const auto current = engine_.getCurrentVoice();
            if (current && current.value() == id)
                break;
            if (Clock::now() - start > 20s)
                return std::nullopt;
            std::this_thread::sleep_for(50us);
        }
        processBlock();
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    // Until the content agent has joined and holds its token: the selection goes through once.
    bool selectWhenReady(const std::string& id) {
        return bustest::eventually([&] { return select(id).has_value(); }, 120s);
    }

    // Sounds whose audio the stand-in sends a byte a second, each asked for by a DownloadResources of its
    // own; returns once the first transfer has begun.
    bool startSlowDownloads() {
        const json beep = json::parse(fileText(contentFolder_ / "resources" / (ids_.at("Beep") + ".json")));
        std::filesystem::create_directories(contentFolder_ / "slow");
        for (int index = 0; index < kSlowDownloads; ++index) {
            json sound = beep;
            sound["id"] = bus::Uuid::generate().toString();
            auto& asset = sound["assets"][0];
            asset["id"] = bus::Uuid::generate().toString();
            const std::string name = "slow-" + asset["id"].get<std::string>() + ".wav";
            std::filesystem::copy_file(contentFolder_ / "assets" / asset["name"].get<std::string>(), contentFolder_ / "slow" / name);
            asset["url"] = standInSetting("address") + "/slow/" + name;
            asset["name"] = name;
            std::ofstream(contentFolder_ / "resources" / (sound["id"].get<std::string>() + ".json")) << sound.dump();
            sender_.send(bus::Message{{bus::toNumber(bus::Channel::Commands), 0, bus::kProtocolVersion},
                                      {{"type", "DownloadResources"},
                                       {"id", bus::Uuid::generate().toString()},
                                       {"object", json::array({{{"id", sound["id"]}}})}},
                                      {}});
        }
        return bustest::eventually(
            [this] { return fileText(standInLog()).find("request GET /slow/") != std::string::npos; }, 60s);
    }

    // A copy of the voice "higher" of which nothing is cached yet.
    std::string coldVoice(int index) const { return coldIds_.at(static_cast<std::size_t>(index)); }
    std::string voiceId(const std::string& name) const { return ids_.at(name); }
    std::vector<bus::RawDataPart> inlineDescription(const std::string& name) const {
        const auto text = fileText(sourceTree() / "voices" / (name + ".json"));
        return {bus::RawDataPart(text.begin(), text.end())};
    }

private:
    std::filesystem::path standInLog() const { return scratch_.path() / "standin.log"; }

    std::string standInSetting(const std::string& name) const {
        std::istringstream lines(fileText(standInLog()));
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind(name + " ", 0) == 0)
                return line.substr(name.size() + 1);
        }
        return {};
    }

    // The stand-in's own catalogue, and the voice "higher" again under new ids of resource and asset.
    void writeVoices(const std::filesystem::path& content) {
        for (const auto& entry :
             tools::writeDefaultCatalogue(content, sourceTree() / "voices", standInSetting("address"))) {
            ids_[entry.name] = entry.id;
        }
        const json higher = json::parse(fileText(content / "resources" / (ids_.at("higher") + ".json")));
        for (int index = 0; index < kColdSelections; ++index) {
            json copy = higher;
            copy["id"] = bus::Uuid::generate().toString();
            copy["assets"][0]["id"] = bus::Uuid::generate().toString();
            std::ofstream(content / "resources" / (copy["id"].get<std::string>() + ".json")) << copy.dump();
            coldIds_.push_back(copy["id"].get<std::string>());
        }
    }

    void processBlock() {
        float* in[] = {input_.data()};
        float* out[] = {output_.data()};
        engine_.process(in, 1, kBlock);
        engine_.readStreamingOutput(in, out, 1, kBlock);
        benchmark::DoNotOptimize(output_.data());
    }

    ::ScratchFolder scratch_;
    const std::filesystem::path contentFolder_ = scratch_.path() / "content";
    bustest::BusAddresses addresses_ = bustest::BusAddresses::onFreePorts();
    bustest::BrokerThread broker_{addresses_};
    std::unique_ptr<testing::ChildProcess> standIn_;
    std::map<std::string, std::string> ids_;
    std::vector<std::string> coldIds_;
    AudioProcessingEngine engine_;
    std::vector<float> input_ = std::vector<float>(kBlock);
    std::vector<float> output_ = std::vector<float>(kBlock);
    // The controller's handlers use the sender and the content provider: they go after it.
    bus::Reactor reactor_{
        bus::ReactorConfig{[this](bus::Message message) { controller_.onMessage(std::move(message)); }, nullptr,
                           addresses_.publish, addresses_.subscribe, 10ms}};
    MessageSender sender_{reactor_, [this] { return controller_.source(); }};
    ContentProvider content_{sender_, ""};
    bus::MessagesControllerImpl controller_{reactor_, [] {
                                                bus::MessagesControllerConfig config;
                                                config.source.sourceUuid = bus::Uuid::generate();
                                                config.source.sourceType = bus::SourceType::AudioAgent;
                                                return config;
                                            }()};
    bus::WorkerThread reactorThread_{[this] { reactor_.run(); }, [this] { reactor_.stop(); }};
    bus::WorkerThread controllerThread_{[this] { controller_.runLoop(); }, [this] { controller_.scheduleStop(); }};
    std::unique_ptr<testing::ChildProcess> contentAgent_;
};

VoiceByIdRig& rig() {
    static VoiceByIdRig shared;  // one engine per process, and the content agent fetches each voice once
    static const bool ready =
        shared.selectWhenReady(shared.voiceId("deeper")) && shared.select(shared.voiceId("higher")).has_value();
    if (!ready)
        throw std::runtime_error("the content agent never served a voice");
    return shared;
}

// Runs `byId(iteration)` beside an inline selection of the same document, alternating the voices so that
// each selection changes the current one.
void compareWithInline(benchmark::State& state, const std::string& name, const std::function<std::string(int)>& byId) {
    VoiceByIdRig& agent = rig();
    std::vector<double> ours;
    std::vector<double> inlineSeconds;
    int iteration = 0;
    for (auto _ : state) {
        const auto inlineTime = agent.select("inline-deeper", agent.inlineDescription("deeper"));
        const auto time = agent.select(byId(iteration++));
        if (!inlineTime || !time) {
            state.SkipWithError("a voice was not selected within 20 s");
            return;
        }
        inlineSeconds.push_back(*inlineTime);
        ours.push_back(*time);
        state.SetIterationTime(*time);
    }
    kestrane::benchmarks::reportAgainstPeer(state, name, ours, "inline", inlineSeconds);
}

void BM_SelectVoiceByIdColdBesideInline(benchmark::State& state) {
    compareWithInline(state, "cold", [](int iteration) { return rig().coldVoice(iteration); });
}
BENCHMARK(BM_SelectVoiceByIdColdBesideInline)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kColdSelections);

void BM_SelectVoiceByIdWarmBesideInline(benchmark::State& state) {
    compareWithInline(state, "warm", [](int) { return rig().voiceId("higher"); });
}
BENCHMARK(BM_SelectVoiceByIdWarmBesideInline)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kColdSelections);

// The content agent answers what a cached voice needs while its downloads wait on a slow mirror.
void BM_SelectVoiceByIdWarmBesideSlowDownloads(benchmark::State& state) {
    static const bool started = rig().startSlowDownloads();
    if (!started) {
        state.SkipWithError("the slow downloads did not begin");
        return;
    }
    compareWithInline(state, "warm_beside_slow_downloads", [](int) { return rig().voiceId("higher"); });
}
BENCHMARK(BM_SelectVoiceByIdWarmBesideSlowDownloads)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kColdSelections);

}  // namespace
}  // namespace kestrane::audioagent

// How long the agent takes from a command to its effect on the streamed blocks: a selected voice to the
// first block it processes (a small description beside one padded to 1 MB, and beside a bare 1 MB copy, so
// the cost of the description's bytes shows as a ratio), and a played sound to the first audible block.
// The handlers run as the bus controller runs them; the blocks are processed right after, as the input
// stream's callback would.
#include "BusTestSupport.hpp"
#include "kestrane/audioagent/AudioProcessingEngine.hpp"
#include "kestrane/audioagent/service/ContentProvider.hpp"
#include "kestrane/audioagent/service/PlaySoundMessageHandler.hpp"
#include "kestrane/audioagent/service/SelectVoiceMessageHandler.hpp"
#include "kestrane/audioagent/service/SoundRequestQueue.hpp"
#include "kestrane/bus/Reactor.hpp"
#include "kestrane/bus/WorkerThread.hpp"
#include "kestrane/testing/CheckoutPaths.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace kestrane::audioagent {
namespace {

namespace bus = agents::bus;
using namespace std::chrono_literals;

constexpr std::size_t kBlock = 256;
constexpr std::size_t kMegabyte = 1 << 20;

std::string voiceText(const std::string& name) {
    std::ifstream file(sourceTree() / "voices" / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The voice document with white space after its opening brace, up to `size` bytes.
std::vector<std::uint8_t> paddedTo(const std::string& document, std::size_t size) {
    std::string padded = document;
    if (padded.size() < size)
        padded.insert(1, size - padded.size(), ' ');
    return {padded.begin(), padded.end()};
}

// The agent's engine and the handlers' companions, with a reactor that publishes the late replies to a bus
// nobody listens on.
struct AgentRig {
    AgentRig() {
        reactorThread.start();
        if (engine.setSampleRate(48000) != 0)
            throw std::runtime_error("the engine refused the sample rate");
        // As the content agent does once it has joined: a selection waits for the folder until then.
        content.onAssetsFolderReply(bus::Message{{bus::toNumber(bus::Channel::Responses), 0, 0},
                                                 {{"id", bus::Uuid::generate().toString()},
                                                  {"type", "GetAssetsFolderPath"},
                                                  {"object", {{"assetsFolderPath", (sourceTree() / "voices").string()}}}},
                                                 {}});
    }

    // One block of silence through the engine; true when its streamed output is audible.
    bool processBlock() {
        std::fill(input.begin(), input.end(), 0.0f);
        float* in[] = {input.data()};
        float* out[] = {output.data()};
        engine.process(in, 1, kBlock);
        engine.readStreamingOutput(in, out, 1, kBlock);
        float peak = 0.0f;
        for (const float sample : output)
            peak = std::max(peak, std::abs(sample));
        return peak > 0.01f;
    }

    bustest::BusAddresses addresses = bustest::BusAddresses::onFreePorts();
    bus::Reactor reactor{
        bus::ReactorConfig{[](bus::Message) {}, nullptr, addresses.publish, addresses.subscribe, 10ms}};
    bus::WorkerThread reactorThread{[this] { reactor.run(); }, [this] { reactor.stop(); }};
    MessageSender sender{reactor, [] { return bus::MessageSource{}; }};
    ContentProvider content{sender, ""};
    AudioProcessingEngine engine;
    std::vector<float> input = std::vector<float>(kBlock);
    std::vector<float> output = std::vector<float>(kBlock);
};

AgentRig& rig() {
    static AgentRig shared;  // one engine per process
    return shared;
}

void BM_SelectVoiceToFirstBlock(benchmark::State& state) {
    AgentRig& agent = rig();
    SelectVoiceMessageHandler handler(agent.engine, agent.content, agent.sender);
    const auto size = static_cast<std::size_t>(state.range(0));
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> voices = {
        {"higher", paddedTo(voiceText("higher.json"), size)}, {"deeper", paddedTo(voiceText("deeper.json"), size)}};
    std::size_t turn = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto& [id, description] = voices[turn++ % voices.size()];
        bus::Message message = bustest::desktopCommand("selectVoice", {{"id", id}}, {description});
        state.ResumeTiming();
        handler.handle(message);
        agent.processBlock();
        state.PauseTiming();
        const auto current = agent.engine.getCurrentVoice();
        if (!current || current.value() != id) {
            state.SkipWithError("the voice was not selected");
            break;  // the library allows no timing calls after an error
        }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * voices[0].second.size()));
}
BENCHMARK(BM_SelectVoiceToFirstBlock)->Arg(512)->Arg(kMegabyte)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The peer of the 1 MB case: one plain copy of its bytes.
void BM_CopyOfTheDescription(benchmark::State& state) {
    const std::vector<std::uint8_t> description = paddedTo(voiceText("higher.json"), kMegabyte);
    for (auto _ : state) {
        std::vector<std::uint8_t> copy(description.size());
        std::memcpy(copy.data(), description.data(), description.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * description.size()));
}
BENCHMARK(BM_CopyOfTheDescription)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PlaySoundToFirstAudibleBlock(benchmark::State& state) {
    AgentRig& agent = rig();
    // The sound decodes on the request queue's thread, as in the agent, so its hand-off is part of the time.
    SoundRequestQueue requests;
    PlaySoundMessageHandler handler(agent.engine, agent.content, agent.sender, requests);
    const ::ScratchFolder folder;
    const std::string tone = folder.file("tone.wav");
    if (testing::ChildProcess::run(
            {"sox", "-n", "-r", "48000", "-c", "1", tone, "synth", "0.2", "sine", "440", "vol", "0.5"}) != 0) {
        state.SkipWithError("sox could not make the sound");
        return;
    }
    std::int64_t blocks = 0;
    static std::size_t played = 0;  // ids stay new across the runs the library makes of this function
    for (auto _ : state) {
        state.PauseTiming();
        bus::Message message = bustest::desktopCommand(
            "playSound", {{"id", "tone-" + std::to_string(played++)}, {"path", tone}, {"sendToVAC", true}});
        state.ResumeTiming();
        handler.handle(message);
        std::int64_t waited = 1;
        while (!agent.processBlock() && ++waited <= 48000) {}
        if (waited > 48000) {
            state.SkipWithError("the sound never became audible");
            break;  // the library allows no timing calls after an error
        }
        state.PauseTiming();
        blocks += waited;
        while (agent.processBlock()) {}  // the sound plays out before the next one starts
        state.ResumeTiming();
    }
    requests.stop();  // before the handler its requests use goes
    state.counters["blocks_to_audible"] =
        benchmark::Counter(static_cast<double>(blocks), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PlaySoundToFirstAudibleBlock)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace kestrane::audioagent

/*
 * Measures how long one large voice takes to load, once from JSON text and once from XML text. The
 * voice is generated as a JSON document, and the XML is written out from that same document, so
 * both benchmarks load the same parameters and nodes. The text is finished before the timed loop
 * begins, so generating it costs nothing in the result. Both texts go through the same parse call,
 * each time into a new graph.
 */
#include "kestrane/voices/VoiceDocument.hpp"

#include <benchmark/benchmark.h>
#include <string>

namespace {

using kestrane::core::AudioEffectLoader;
using kestrane::core::AudioGraph;
using kestrane::core::EngineEnvironment;
using kestrane::core::VoicePackageList;
using nlohmann::json;

constexpr int parameterCount = 300;
constexpr int groupCount = 50;
constexpr int nodesPerGroup = 9;  // 1 root + 50 groups + 450 leaves = 501 nodes

// A voice of 300 parameters and about 500 nodes: a root chain of 50 chains of 9 chains each, every
// node named and switched by one of the parameters.
json generatedVoice() {
    json parameters = json::array();
    for (int p = 0; p < parameterCount; ++p) {
        parameters.push_back({{"type", "FAudioParameter"},
                              {"attributes", {{"ID", "P" + std::to_string(p)}, {"input", 1}, {"min", 0}, {"max", 1}}}});
    }
    int node = 0;
    // Children are built before their parent is described, so numbers run from the leaves up: the
    // first group's leaves are N0 to N8, the group is N9, and the root comes last as N500. With
    // 300 parameters the numbers wrap, so the root is switched by P200.
    const auto describe = [&](json children) {
        const int index = node++;
        return json{{"type", "FAudioNodeTube"},
                    {"attributes",
                     {{"ID", "N" + std::to_string(index)}, {"enabled", "@P" + std::to_string(index % parameterCount)}}},
                    {"items", std::move(children)}};
    };
    json groups = json::array();
    for (int g = 0; g < groupCount; ++g) {
        json leaves = json::array();
        for (int l = 0; l < nodesPerGroup; ++l) {
            leaves.push_back(describe(json::array()));
        }
        groups.push_back(describe(std::move(leaves)));
    }
    return {
        {"voice", {{"parameters", {{"items", parameters}}}, {"graph", {{"items", {describe(std::move(groups))}}}}}}};
}

// Writes the element and, recursively, its children; a parameter has no items and gets none.
// Strings are written without their JSON quotes and numbers as dumped, so input 1 becomes
// input="1". Nothing is escaped, so names and values must not contain XML's special characters.
std::string xmlElement(const json& description) {
    std::string text = "<" + description["type"].get<std::string>();
    for (const auto& [name, value] : description["attributes"].items()) {
        text += " " + name + "=\"" + (value.is_string() ? value.get<std::string>() : value.dump()) + "\"";
    }
    text += ">";
    for (const json& child : description.value("items", json::array())) {
        text += xmlElement(child);
    }
    return text + "</" + description["type"].get<std::string>() + ">";
}

std::string generatedXmlVoice() {
    const json voice = generatedVoice()["voice"];
    std::string text = "<?xml version=\"1.0\"?><Voice><Parameters>";
    for (const json& parameter : voice["parameters"]["items"]) {
        text += xmlElement(parameter);
    }
    return text + "</Parameters><Graph>" + xmlElement(voice["graph"]["items"][0]) + "</Graph></Voice>";
}

void loadVoice(benchmark::State& state, const std::string& text) {
    AudioEffectLoader loader;
    const EngineEnvironment environment{48000.0f, 256, nullptr, "/content"};
    for (auto _ : state) {
        // Package list and graph are new in each iteration, so no load finds the results of the
        // one before. The loader and environment are shared by all of them.
        VoicePackageList packages;
        AudioGraph graph;
        parseVoiceXml(makeVoiceLoadContext(packages, loader, environment), graph, {}, text, false, "");
        benchmark::DoNotOptimize(graph.getRoot());
    }
}

void BM_LoadJsonVoice500Nodes300Parameters(benchmark::State& state) { loadVoice(state, generatedVoice().dump()); }
void BM_LoadXmlVoice500Nodes300Parameters(benchmark::State& state) { loadVoice(state, generatedXmlVoice()); }

BENCHMARK(BM_LoadJsonVoice500Nodes300Parameters)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadXmlVoice500Nodes300Parameters)->Unit(benchmark::kMillisecond);

}  // namespace

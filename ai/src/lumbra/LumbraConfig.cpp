/*
 * Parses a model's JSON configuration into a LumbraConfig, with the model fields taken from
 * "config" and the pitch statistics from "f0".
 */
#include "kestrane/ai/lumbra/LumbraConfig.hpp"

#include "kestrane/ai/JsonReaders.hpp"

namespace kestrane::ai {

void parseLumbraConfig(const std::wstring& path, const std::u16string& text, LumbraConfig& config) {
    const nlohmann::json root = parseJsonText(text, path);
    const nlohmann::json& section = getJsonChild(root, "<ROOT>", "config");
    // Filled locally and moved out at the end, so a reader that throws leaves the caller's record
    // as it was.
    LumbraConfig read;
    read.sampleRate = readJsonInt(section, "sr");
    read.latency = readJsonFlag(section, "latency");
    read.es = readJsonInt(section, "es");
    read.mw = readJsonWideText(section, "config", "mw");
    // An absent member short-circuits to false instead of reaching the reader.
    read.dnnF0 = hasJsonMember(section, "dnnf0") && readJsonFlag(section, "dnnf0");
    const nlohmann::json& f0 = getJsonChild(root, "<ROOT>", "f0");
    read.f0Maximum = readJsonFloat(f0, "max");
    read.f0Minimum = readJsonFloat(f0, "min");
    read.f0Mean = readJsonFloat(f0, "mean");
    read.f0StandardDeviation = readJsonFloat(f0, "stddev");
    config = std::move(read);
}

}  // namespace kestrane::ai

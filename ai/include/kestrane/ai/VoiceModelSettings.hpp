#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The settings files of the voices that run on the engine's own layers: a Lumbra voice's "_cfg.dat" and a
// third-generation (DoZudu3) voice's model descriptor. Both are JSON, read from the decrypted file's text.
namespace kestrane::ai {

struct LumbraModelSettings {
    std::int32_t sampleRate = 0;  // "sr"
    bool latency = false;
    std::int32_t es = 0;
    std::wstring mw;
    bool dnnF0 = false;
    float f0Maximum = 0, f0Minimum = 0, f0Mean = 0, f0StandardDeviation = 0;
};

// A third-generation voice's model descriptor, section by section.
struct DoZudu3ConfigSection {
    std::int32_t speakerCount = 0;  // "nspkrs"
    std::int32_t esr = 0;
    std::int32_t dsr = 0;
    std::wstring mw;
    bool dnnF0 = false;
    std::int32_t version = 0;
    std::int32_t ugcVersion = 0;
};

struct DoZudu3F0Section {
    float maximum = 0;
    float minimum = 0;
    std::vector<float> speakerF0Means;        // "mean_norm", normalised
    std::vector<float> speakerLoudnessMeans;  // "loud_norm", normalised; may be absent
};

struct DoZudu3NetSection {
    float timbreScaleRangeInSemitones = 4.0f;
    std::int32_t prenetSpeakerConditioning = -1;
    std::int32_t prenetDilatedLayers = 0;
    std::int32_t prenetLayersPerBlock = 0;
    std::int32_t prenetDilatedFilterLength = 0;
    std::int32_t prenetResidualChannels = 0;
    std::int32_t prenetSkipChannels = 0;
    std::int32_t prenetOutputChannels = 0;
    std::int32_t arnetSpeakerConditioning = -1;
    std::int32_t arnetWaveNetCount = 0;
    std::vector<std::int32_t> arnetBins, arnetDilatedLayers, arnetLayersPerBlock, arnetDilatedFilterLength,
        arnetResidualChannels, arnetSkipChannels;
    std::vector<std::vector<std::int32_t>> arnetSubnetChannels, arnetSubnetBlockSizes, arnetSampleConfig;
};

struct DoZudu3ModelDescriptor {
    DoZudu3ConfigSection config;
    DoZudu3F0Section f0;
    DoZudu3NetSection net;
};

// Both throw KsParseError naming the file for text that is not JSON ("Invalid JSON, the structure is not
// valid - " and the parser's explanation), a missing section or required key, a value of the wrong kind or
// an empty list where one must hold values. The descriptor's sections are read in order, "config", "f0",
// "net"; a section that fails leaves those before it filled.
void readLumbraModelSettings(const std::wstring& path, const std::u16string& text, LumbraModelSettings& settings);
void parseDoZudu3ModelDescriptor(const std::wstring& path, const std::u16string& text,
                                 DoZudu3ModelDescriptor& descriptor);

}  // namespace kestrane::ai

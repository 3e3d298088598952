#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrane::ai {

// A third-generation (DoZudu3) voice's "_cfg.dat", section by section: JSON, read from the decrypted
// file's text.
struct DoZudu3ConfigSection {
    std::int32_t speakerCount = 0;  // "nspkrs"
    std::int32_t esr = 0;
    std::int32_t dsr = 0;
    std::wstring mw;
    bool dnnF0 = false;
    std::int32_t version = 0;
    std::int32_t ugcVersion = 0;
};

struct DoZudu3SpeakerStatistics {
    float maximum = 0;
    float minimum = 0;
    std::vector<float> speakerF0Means;        // "mean_norm", normalised
    std::vector<float> speakerLoudnessMeans;  // "loud_norm", normalised; may be absent
};

struct DoZudu3NetworkParams {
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

struct DoZudu3ModelConfig {
    DoZudu3ConfigSection config;
    DoZudu3SpeakerStatistics f0;
    DoZudu3NetworkParams net;
};

// Throws KsParseError naming the file for text that is not JSON ("Invalid JSON, the structure is not
// valid - " and the parser's explanation), a missing section or required key, a value of the wrong kind or
// an empty list where one must hold values. The sections are read in order, "config", "f0", "net"; a
// section that fails leaves those before it filled.
void loadDoZudu3ModelConfig(const std::wstring& path, const std::u16string& text, DoZudu3ModelConfig& config);

// The record and its reader under the names the voice's file handler knows them by: the model descriptor.
using DoZudu3ModelDescriptor = DoZudu3ModelConfig;
inline constexpr auto& parseDoZudu3ModelDescriptor = loadDoZudu3ModelConfig;

}  // namespace kestrane::ai

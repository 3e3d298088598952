#include "kestrane/ai/dozudu3/DoZudu3BandLayout.hpp"

#include <stdexcept>
#include <string>

namespace kestrane::ai {
namespace {

struct Tables {
    std::vector<int> edges, dilatedLayers, cycle, filter, residual, skip;
};

Tables versionTables(int version, const DoZudu3NetworkParams& net) {
    switch (version) {
        case 0: return {{0, 16, 32, 48, 96, 160}, {8, 5, 5, 5, 5}, {4, 4, 5, 5, 5}, std::vector<int>(5, 2),
                        {100, 85, 85, 85, 85}, {100, 85, 85, 85, 85}};
        case 1:
        case 3: return {{0, 16, 32, 48, 64, 96, 128, 160}, std::vector<int>(7, 6), std::vector<int>(7, 5),
                        std::vector<int>(7, 2), {90, 90, 90, 64, 64, 64, 64}, std::vector<int>(7, 90)};
        case 2: return {{0, 16, 32, 64, 96, 128, 160}, std::vector<int>(6, 9), std::vector<int>(6, 3),
                        std::vector<int>(6, 2), std::vector<int>(6, 64), std::vector<int>(6, 96)};
        default: break;
    }
    if (net.arnetWaveNetCount < 1) {
        return {{0, 16, 32, 48, 64, 96, 128, 160}, {8, 8, 8, 6, 6, 6, 6}, {4, 4, 4, 5, 5, 5, 5}, std::vector<int>(7, 2),
                {100, 100, 100, 64, 64, 64, 64}, {100, 100, 100, 90, 90, 90, 90}};
    }
    return {net.arnetBins, net.arnetDilatedLayers, net.arnetLayersPerBlock, net.arnetDilatedFilterLength,
            net.arnetResidualChannels, net.arnetSkipChannels};
}

// Levels below the band, channels c[1..L] and block sizes s[1..L], by version and band.
void samplingLevels(int version, int band, const DoZudu3NetworkParams& net, DoZudu3SamplingShape& shape) {
    if (version == 0) {
        shape.channels.insert(shape.channels.end(), {45, 35, 25});
        shape.blockSizes.insert(shape.blockSizes.end(), {4, 2, 1});
        shape.gated = false;
    } else if (version == 2) {
        shape.channels.insert(shape.channels.end(), {96, 64, 24});
        shape.blockSizes.insert(shape.blockSizes.end(), {4, 2, 1});
    } else if (!net.arnetSubnetChannels.empty()) {
        const std::size_t levels = net.arnetSubnetChannels.front().size();
        const auto& channels = net.arnetSubnetChannels.at(band);
        const auto& sizes = net.arnetSubnetBlockSizes.at(band);
        if (channels.size() < levels || sizes.size() < levels) {
            throw std::invalid_argument("band " + std::to_string(band) + " lists fewer than " +
                                        std::to_string(levels) + " sampling levels");
        }
        shape.channels.insert(shape.channels.end(), channels.begin(), channels.begin() + levels);
        shape.blockSizes.insert(shape.blockSizes.end(), sizes.begin(), sizes.begin() + levels);
    } else {
        static const std::vector<int> low{90, 70, 64, 40}, middle{90, 80, 50, 32}, high{64, 48, 40, 32};
        const std::vector<int>& channels = band <= 2 ? low : band == 3 ? middle : high;
        shape.channels.insert(shape.channels.end(), channels.begin(), channels.end());
        shape.blockSizes.insert(shape.blockSizes.end(), {8, 4, 2, 1});
    }
}

void requireWithin(int band, const char* what, int value, int low, int high) {
    if (value < low || value > high) {
        throw std::invalid_argument("band " + std::to_string(band) + ": " + what + " " + std::to_string(value) +
                                    " is outside " + std::to_string(low) + " to " + std::to_string(high));
    }
}

}  // namespace

std::vector<DoZudu3Band> doZudu3BandLayout(int version, const DoZudu3NetworkParams& net, int hop) {
    try {
        const Tables tables = versionTables(version, net);
        const int bands = static_cast<int>(tables.edges.size()) - 1;
        if (bands < 1 || bands > doZudu3LargestBands) {
            throw std::invalid_argument("1 to " + std::to_string(doZudu3LargestBands) + " bands are served, not " +
                                        std::to_string(bands));
        }
        for (const auto* list : {&tables.dilatedLayers, &tables.cycle, &tables.filter, &tables.residual, &tables.skip}) {
            if (list->size() < static_cast<std::size_t>(bands)) {
                throw std::invalid_argument("a band list holds fewer than the " + std::to_string(bands) + " bands");
            }
        }
        if (version >= 1 && version != 2 && !net.arnetSubnetChannels.empty() &&
            (net.arnetSubnetChannels.size() < static_cast<std::size_t>(bands) ||
             net.arnetSubnetBlockSizes.size() < static_cast<std::size_t>(bands))) {
            throw std::invalid_argument("the sampling tables hold fewer than the " + std::to_string(bands) + " bands");
        }
        if (tables.edges.front() != 0 || tables.edges.back() != hop) {
            throw std::invalid_argument("the band edges must run from 0 to the output hop of " + std::to_string(hop));
        }
        std::vector<DoZudu3Band> layout(bands);
        for (int i = 0; i < bands; ++i) {
            DoZudu3Band& band = layout[i];
            band.first = tables.edges[i];
            band.end = tables.edges[i + 1];
            requireWithin(i, "width", band.end - band.first, 1, hop);
            band.dilatedLayers = tables.dilatedLayers[i];
            band.layersPerCycle = tables.cycle[i];
            band.dilatedFilter = tables.filter[i];
            band.residualChannels = tables.residual[i];
            band.skipChannels = tables.skip[i];
            requireWithin(i, "dilated layers", band.dilatedLayers, 1, 64);
            requireWithin(i, "layers per cycle", band.layersPerCycle, 1, 16);
            requireWithin(i, "dilated filter length", band.dilatedFilter, 1, 8);
            requireWithin(i, "residual channels", band.residualChannels, 1, doZudu3LargestSamplingChannels);
            requireWithin(i, "skip channels", band.skipChannels, 1, doZudu3LargestSamplingChannels);
            band.sampling.band = i;
            band.sampling.mode = version;
            band.sampling.channels = {band.skipChannels};
            band.sampling.blockSizes = {band.end - band.first};
            samplingLevels(version, i, net, band.sampling);
            // A band's first block reads the block before it, which must lie inside the frame.
            if (i > 0 && band.sampling.blockSizes.size() > 1 && band.sampling.blockSizes[1] > band.first) {
                throw std::invalid_argument("band " + std::to_string(i) + ": its first block of " +
                                            std::to_string(band.sampling.blockSizes[1]) +
                                            " reads before the frame's start");
            }
        }
        return layout;
    } catch (const std::invalid_argument& refusal) {
        throw std::invalid_argument(std::string("DoZudu3BandLayout => ") + refusal.what());
    }
}

}  // namespace kestrane::ai

/*
 * Checks how doZudu3BandLayout divides a hop's coefficients into bands and sizes each band's
 * sampling net. The first test uses an empty net section, so the built-in tables answer; the
 * others start from the two-band section of twoBands(), read as version 4. That section is
 * accepted as it stands, then spoiled in one place at a time to show what is refused.
 */
#include "kestrane/ai/dozudu3/DoZudu3BandLayout.hpp"

#include <gtest/gtest.h>

namespace dozudu3_band_layout_test {

using namespace kestrane::ai;

TEST(DoZudu3BandLayout, EachVersionsTablesCoverTheHopAndBuildTheirSamplingNets) {
    for (const auto& [version, bands] : {std::pair{0, 5}, {1, 7}, {2, 6}, {3, 7}, {4, 7}}) {
        const std::vector<DoZudu3Band> layout = doZudu3BandLayout(version, {}, 160);
        ASSERT_EQ(static_cast<int>(layout.size()), bands) << version;
        EXPECT_EQ(layout.front().first, 0);
        EXPECT_EQ(layout.back().end, 160);
        for (std::size_t i = 0; i < layout.size(); ++i) {
            if (i > 0) {
                // Each band begins where the one before it ends; with the checks on the first and
                // last edge this leaves no gap and no overlap.
                EXPECT_EQ(layout[i].first, layout[i - 1].end);
            }
            EXPECT_EQ(layout[i].sampling.channels.front(), layout[i].skipChannels);
            kestrane::ai::layers::LayerWeightsContainer none;
            kestrane::ai::layers::LoadReport report;
            // The weights container is empty, so this shows that the layer sizes fit together, not
            // that weights are found.
            EXPECT_NO_THROW(DoZudu3SamplingNet(layout[i].sampling, none, report)) << version << " band " << i;
        }
    }
    EXPECT_FALSE(doZudu3BandLayout(0, {}, 160).front().sampling.gated);
    EXPECT_EQ(doZudu3BandLayout(1, {}, 160)[3].sampling.channels, (std::vector<int>{90, 90, 80, 50, 32}));
}

DoZudu3NetworkParams twoBands() {
    DoZudu3NetworkParams net;
    net.arnetWaveNetCount = 2;
    // These are edges, one more than there are bands: 0 to 40 and 40 to 120. The other lists hold
    // one entry per band.
    net.arnetBins = {0, 40, 120};
    net.arnetDilatedLayers = {4, 3};
    net.arnetLayersPerBlock = {2, 3};
    net.arnetDilatedFilterLength = {2, 3};
    net.arnetResidualChannels = {32, 16};
    net.arnetSkipChannels = {24, 20};
    net.arnetSubnetChannels = {{12, 8}, {10, 6, 99}};
    net.arnetSubnetBlockSizes = {{8, 1}, {20, 1}};
    return net;
}

TEST(DoZudu3BandLayout, Version4TakesTheNetSectionsBands) {
    const std::vector<DoZudu3Band> layout = doZudu3BandLayout(4, twoBands(), 120);
    ASSERT_EQ(layout.size(), 2u);
    EXPECT_EQ(layout[1].first, 40);
    EXPECT_EQ(layout[1].dilatedFilter, 3);
    EXPECT_EQ(layout[1].sampling.channels, (std::vector<int>{20, 10, 6}));  // as many levels as the first row
    // The net section gives only 20 and 1 here; the leading 80 equals the band's width, 120 - 40.
    // In the same way the leading 20 of the channels is the band's skip size.
    EXPECT_EQ(layout[1].sampling.blockSizes, (std::vector<int>{80, 20, 1}));
}

TEST(DoZudu3BandLayout, SizesThatDoNotFitAreRefused) {
    using Net = DoZudu3NetworkParams;
    struct Case {
        int version, hop;
        void (*change)(Net&);
    };
    const Case cases[] = {
        {0, 120, [](Net&) {}},                                    // edges end at 160, the hop is 120
        {4, 120, [](Net& n) { n.arnetBins = {0, 40, 100}; }},     // edges stop short
        {4, 120, [](Net& n) { n.arnetBins = {0, 130, 120}; }},     // edges fall
        {4, 120, [](Net& n) { n.arnetSkipChannels = {24}; }},      // a list too short
        {4, 120, [](Net& n) { n.arnetResidualChannels = {32, 100000}; }},
        {4, 120, [](Net& n) { n.arnetDilatedLayers = {4, 0}; }},
        {4, 120, [](Net& n) { n.arnetSubnetChannels = {{12, 8}}; }},       // one band's sampling
        {4, 120, [](Net& n) { n.arnetSubnetBlockSizes = {{8, 1}, {41, 1}}; }},  // reads before 0
        {4, 120, [](Net& n) { n.arnetSubnetChannels = {{12, 8}, {10}}; }},  // fewer levels
        {4, 120, [](Net& n) { n.arnetBins = std::vector<int>(40, 3); }},    // too many bands
    };
    for (const Case& c : cases) {
        // A fresh section for each case keeps one case's change out of the next.
        DoZudu3NetworkParams net = twoBands();
        c.change(net);
        EXPECT_THROW(doZudu3BandLayout(c.version, net, c.hop), std::invalid_argument);
    }
}

}  // namespace dozudu3_band_layout_test

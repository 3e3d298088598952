/*
 * Checks a spectral node that turns a published pitch record into a pitch ratio: the voice's
 * distance from its mean, counted in deviations, is carried over to a target centre and spread.
 * Rig publishes a record by address under a tracker's name, builds the node in the same graph and
 * hangs it in an FFT tube. Tests choose the tracker index, run one frame to set the starting
 * pitch, then change the record in place and read the ratio after the next frame.
 */
#include "kestrane/graph/AudioGraph.hpp"
#include "kestrane/graph/PublishedRecord.hpp"
#include "kestrane/nodes/pitch/VAudioNodeSmartVibratoFFT.hpp"
#include "kestrane/nodes/structure/FAudioNodeTubeFFT.hpp"
#include "kestrane/testing/AllocationCounter.hpp"
#include "kestrane/testing/SignalMeasurement.hpp"

#include "AnalysisTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using kestrane::core::AudioGraph;
using kestrane::core::PitchRecord;
using kestrane::core::PublishedRecord;
using kestrane::core::nodes::FAudioNodeTubeFFT;
using kestrane::core::nodes::NodeConstructorContext;
using kestrane::core::nodes::VAudioNodeSmartVibratoFFT;
using kestrane::dsp::testing::dominantFrequency;

namespace smart_vibrato_test {

constexpr float rate = 44100.0f;

// A graph in which a pitch tracker of the given index has published its record, and a smart vibrato
// node built in it.
class Rig {
public:
    // The record is published before a test can set the tracker index, because an index with
    // nothing under it is not taken up. The default target is a centre of 200 and a spread of 50
    // per deviation.
    explicit Rig(int publishedIndex, const char* target = "200,50") {
        graph.publishSharedData("VAudioNodeFundamentalFrequency_" + std::to_string(publishedIndex), &published);
        NodeConstructorContext context;
        context.graph = &graph;
        node = new VAudioNodeSmartVibratoFFT(context);
        node->setParameterList(VAudioNodeSmartVibratoFFT::targetId, target);
        tube.setParameter(FAudioNodeTubeFFT::fftSizeId, 2048.0f);
        tube.addChild(node, -1);
    }

    // One analysis frame with the pitch record as it is now.
    double frame() {
        // 2050 floats are 2048 / 2 + 1 = 1025 bins of two floats each, the half spectrum that goes
        // with the last argument being false. The bins stay zero because only the ratio is read
        // here.
        std::vector<float> spectrum(2050, 0.0f);
        node->processSpectrum(spectrum.data(), 256, 2048, 4, false);
        return node->getCurrentRatio();
    }

    AudioGraph graph;
    // Smoothed pitch 170, mean 150, deviation 20. The graph is given a pointer to `published`,
    // which points here, so a write to `pitch` is what the next frame sees.
    PitchRecord pitch{170.0f, 150.0f, 20.0f};
    PublishedRecord published{PublishedRecord::pitchRecord, &pitch};
    VAudioNodeSmartVibratoFFT* node;
    // Declared last and so destroyed first, while the graph and the record still exist.
    FAudioNodeTubeFFT tube;
};

std::vector<float> tone(double frequency, std::size_t frames) {
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        samples[i] =
            static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
    }
    return samples;
}

TEST(SmartVibrato, MovesThePitchToTheSameDeviationsAroundTheTarget) {
    Rig rig(1);
    rig.node->setParameter(VAudioNodeSmartVibratoFFT::trackerIndexId, 1.0f);
    EXPECT_EQ(rig.frame(), 1.0);  // the first pitch only sets where the voice is
    // One deviation above the mean: one spread above the target centre.
    rig.pitch.smoothed = 190.0f;
    // 190 lies (190 - 150) / 20 = 2 deviations above the mean, so the target is 200 + 2 * 50 =
    // 300.
    EXPECT_NEAR(rig.frame(), 300.0 / 190.0, 1e-9);
    // Within the sensitivity (8: moves of up to 1/16) nothing is recomputed.
    rig.pitch.smoothed = 200.0f;
    // The move is 10 / 190, about 0.053 and below 0.0625. A recomputed ratio would be 325 / 200 =
    // 1.625 instead of 1.579.
    EXPECT_NEAR(rig.frame(), 300.0 / 190.0, 1e-9);
    rig.pitch.smoothed = 130.0f;
    // (130 - 150) / 20 = -1, so the target is 200 - 50 = 150.
    EXPECT_NEAR(rig.frame(), 150.0 / 130.0, 1e-9);
    // And the tone in the chain is heard there.
    const std::vector<float> out = runMono(rig.tube, tone(130.0, static_cast<std::size_t>(rate)));
    // Only the end of the second is measured, long after the tube's start-up delay has passed.
    const std::vector<float> window(out.end() - 8192, out.end());
    EXPECT_NEAR(dominantFrequency(window, rate, 80.0, 300.0), 150.0, 1.5);
}

TEST(SmartVibrato, AZeroDeviationKeepsThePreviousTarget) {
    Rig rig(1);
    rig.node->setParameter(VAudioNodeSmartVibratoFFT::trackerIndexId, 1.0f);
    rig.frame();
    rig.pitch.smoothed = 190.0f;
    const double before = rig.frame();
    rig.pitch.deviation = 0.0f;
    rig.pitch.smoothed = 120.0f;
    // The move from 190 to 120 is far beyond the sensitivity, so only the zero deviation, which
    // would otherwise be a divisor, can hold the ratio.
    EXPECT_EQ(rig.frame(), before);
    EXPECT_TRUE(std::isfinite(before));
}

TEST(SmartVibrato, FollowsOnlyAPublishedIndex) {
    Rig rig(1);
    rig.node->setParameter(VAudioNodeSmartVibratoFFT::trackerIndexId, 1.0f);
    // Nothing is published under 3: the node goes on following 1.
    rig.node->setParameter(VAudioNodeSmartVibratoFFT::trackerIndexId, 3.0f);
    rig.frame();
    rig.pitch.smoothed = 190.0f;
    EXPECT_NEAR(rig.frame(), 300.0 / 190.0, 1e-9);

    Rig unpublished(2);
    unpublished.node->setParameter(VAudioNodeSmartVibratoFFT::trackerIndexId, 1.0f);
    unpublished.frame();
    unpublished.pitch.smoothed = 190.0f;
    // The record sits under index 2 and the node asked for 1, so it was never linked and keeps its
    // starting ratio.
    EXPECT_EQ(unpublished.frame(), 1.0);
}

TEST(SmartVibrato, AWithdrawnRecordFreezesTheRatio) {
    Rig rig(1);
    rig.node->setParameter(VAudioNodeSmartVibratoFFT::trackerIndexId, 1.0f);
    rig.frame();
    rig.pitch.smoothed = 190.0f;
    const double ratio = rig.frame();
    rig.graph.withdrawSharedData("VAudioNodeFundamentalFrequency_1");
    rig.pitch.smoothed = 120.0f;
    // The record still exists in the rig, so a node that went on reading it would give 125 / 120,
    // about 1.04, instead of 300 / 190.
    EXPECT_EQ(rig.frame(), ratio);
}

TEST(SmartVibrato, OnlyATargetOfTwoValuesMovesThePitch) {
    for (const char* target : {"200", "200,50,3"}) {
        Rig rig(1, target);
        rig.node->setParameter(VAudioNodeSmartVibratoFFT::trackerIndexId, 1.0f);
        rig.frame();
        rig.pitch.smoothed = 190.0f;
        EXPECT_EQ(rig.frame(), 1.0) << target;
    }
    // A second list is appended to the first, which stops further targets.
    Rig rig(1, "200");
    rig.node->setParameterList(VAudioNodeSmartVibratoFFT::targetId, "50");
    rig.node->setParameter(VAudioNodeSmartVibratoFFT::trackerIndexId, 1.0f);
    rig.frame();
    rig.pitch.smoothed = 190.0f;
    EXPECT_NEAR(rig.frame(), 300.0 / 190.0, 1e-9);
}

TEST(SmartVibrato, AFlatTargetMakesAMonotone) {
    Rig rig(1, "200,0");
    rig.node->setParameter(VAudioNodeSmartVibratoFFT::trackerIndexId, 1.0f);
    rig.frame();
    for (const float pitch : {190.0f, 130.0f, 240.0f}) {
        rig.pitch.smoothed = pitch;
        // With a spread of 0 the deviations add nothing to the centre. The steps 170, 190, 130,
        // 240 each exceed 1/16, so the ratio is recomputed each time.
        EXPECT_NEAR(rig.frame(), 200.0 / pitch, 1e-9) << pitch;
    }
}

TEST(SmartVibrato, FramesAllocateNothing) {
    Rig rig(1);
    rig.node->setParameter(VAudioNodeSmartVibratoFFT::trackerIndexId, 1.0f);
    rig.node->setParameter(VAudioNodeSmartVibratoFFT::formantsId, 1.0f);
    std::vector<float> block = tone(170.0, 256);
    // Counting starts with the first block, without a warm-up. The hop is 2048 / 4 = 512 samples,
    // so a frame falls due on every second block of 256.
    EXPECT_EQ(kestrane::testing::allocationsDuring([&] {
                  for (int i = 0; i < 40; ++i) {
                      rig.pitch.smoothed = 150.0f + 3.0f * static_cast<float>(i);
                      rig.tube.processMono(block.data(), block.size());
                  }
              }),
              0u);
}

}  // namespace smart_vibrato_test

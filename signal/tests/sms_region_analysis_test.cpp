// The voice transformer's frame analysis: every handed-out frame lands in its collection, and once the store
// is trimmed back into the pool a running analysis allocates nothing.
#include "kestrane/signal/SmsRegionAnalysis.hpp"
#include "kestrane/testing/AllocationCounter.hpp"

#include "PulseTrain.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace kestrane::signal;
using kestrane::testing::allocationsDuring;

namespace sms_region_analysis_test {

constexpr int rate = 44100;
constexpr int block = 256;
constexpr float everywhere = 123456.0f;

// Member order matters: the analysis receives the address of parameters, so parameters must be
// built before it and destroyed after it. The collection, declared last, is destroyed first.
struct Rig {
    Rig() {
        parameters.setSampleRate(static_cast<float>(rate));
        parameters.setParameter(77, static_cast<float>(rate) / block, everywhere);
        analysis = std::make_unique<SmsRegionAnalysis>(rate, &parameters, 64);
        collection = analysis->openCollection();
    }

    // Pushes one block and stores what the analysis hands out; trims the store to `keep` frames in steps of 20.
    void run(const float* samples, int keep) {
        analysis->pushSamples(samples, block);
        // One pushed block may take several analyse() calls to drain; 1 ends the loop. A round can
        // finish without a frame, hence the null check. Storing hands ownership of the taken frame
        // over.
        while (analysis->analyse() != 1) {
            if (analysis->currentFrame() != nullptr) {
                EXPECT_EQ(analysis->storeFrame(analysis->takeCurrentFrame()), 0);
            }
        }
        // Trimming waits for 20 surplus frames instead of dropping one at a time: with keep = 30
        // the store grows to 50 and falls back to 30.
        if (collection->count() >= keep + 20)
            analysis->dropOldestFrames(20);
    }

    LuTransRT::CTransformer parameters;
    std::unique_ptr<SmsRegionAnalysis> analysis;
    std::unique_ptr<SmsRegionAnalysis::Collection> collection;
};

TEST(SmsRegionAnalysis, StoresEveryHandedOutFrameInTimeOrderWithItsPitchInCents) {
    Rig rig;
    EXPECT_DOUBLE_EQ(rig.collection->framePeriod, rig.analysis->hopSeconds());
    const auto signal = steadyPulseTrain(rate, rate, 200.0);
    // Only whole blocks are pushed: 172 of them, leaving the last 68 samples unused. With keep =
    // 1000 trimming is out of reach, so frame 0 is still the first one stored.
    for (int offset = 0; offset + block <= rate; offset += block)
        rig.run(signal.data() + offset, 1000);

    const auto& frames = *rig.collection;
    // Stops the test here if frames are missing, since the checks below index the first and last
    // frame.
    ASSERT_GT(frames.count(), 150);
    EXPECT_DOUBLE_EQ(frames.frame(0).time, 0.0);
    for (int i = 1; i < frames.count(); ++i) {
        EXPECT_NEAR(frames.frame(i).time - frames.frame(i - 1).time, rig.analysis->hopSeconds(), 1e-9);
    }
    const auto& late = frames.frame(frames.count() - 1);
    EXPECT_NE(late.flags & frameBits::pitchInCents, 0u);
    ASSERT_NE(late.descriptor(), nullptr);
    EXPECT_EQ(late.descriptor()->validityMask, 0x1fffff);
}

TEST(SmsRegionAnalysis, RunsOnPooledFramesOnceTheStoreIsTrimmed) {
    Rig rig;
    const auto signal = steadyPulseTrain(4 * rate, rate, 180.0);
    int offset = 0;
    // Warm-up: the store fills to its trimming point once.
    for (; offset < rate; offset += block)
        rig.run(signal.data() + offset, 30);
    EXPECT_EQ(allocationsDuring([&] {
                  for (; offset + block <= static_cast<int>(signal.size()); offset += block)
                      rig.run(signal.data() + offset, 30);
              }),
              0u);
    EXPECT_EQ(rig.analysis->pool().shortfalls(), 0);
    EXPECT_LE(rig.collection->count(), 50);
}

TEST(SmsRegionAnalysis, RefusesToStoreWithoutACollection) {
    LuTransRT::CTransformer parameters;
    SmsRegionAnalysis analysis(rate, &parameters, 4);
    // No collection was opened, so the frame is refused with status 1.
    EXPECT_EQ(analysis.storeFrame(std::make_unique<LuTransRT::CSMSFrame>()), 1);
    EXPECT_EQ(analysis.collection(), nullptr);
}

}  // namespace sms_region_analysis_test

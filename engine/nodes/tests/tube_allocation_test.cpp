// The block path of the chains allocates nothing.
#include "kestrane/graph/AudioGraph.hpp"
#include "kestrane/graph/FAudioNode.hpp"
#include "kestrane/graph/FAudioNodeFFT.hpp"
#include "kestrane/nodes/structure/FAudioNodeOrderedTube.hpp"
#include "kestrane/nodes/structure/FAudioNodeTube.hpp"
#include "kestrane/nodes/structure/FAudioNodeTubeFFT.hpp"
#include "kestrane/testing/AllocationCounter.hpp"

#include <gtest/gtest.h>

#include <vector>

using kestrane::core::AudioBuffer;
using kestrane::core::AudioGraph;
using kestrane::core::nodes::FAudioNode;
using kestrane::core::nodes::FAudioNodeFFT;
using kestrane::core::nodes::FAudioNodeOrderedTube;
using kestrane::core::nodes::FAudioNodeTube;
using kestrane::core::nodes::FAudioNodeTubeFFT;
using kestrane::core::nodes::NodeConstructorContext;
using kestrane::testing::allocationsDuring;

namespace tube_allocation_test {

// Halves every bin in place and allocates nothing itself, so memory calls counted around it come
// from the chain. Each bin takes two floats, hence the 2 * bins. For fftSize 8 a full spectrum is
// 8 bins or 16 floats, and a half spectrum is 5 bins or 10 floats.
class HalvingSpectralNode : public FAudioNodeFFT {
public:
    void processSpectrum(float* spectrum, std::size_t, int fftSize, int, bool fullSpectrum) noexcept override {
        const int bins = fullSpectrum ? fftSize : fftSize / 2 + 1;
        for (int i = 0; i < 2 * bins; ++i) {
            spectrum[i] *= 0.5f;
        }
    }
};

// The zero counts in the other tests mean something only if the counter really notices an
// allocation, and if an empty call adds none of its own.
TEST(TubeAllocation, CounterSeesAllocations) {
    EXPECT_GT(allocationsDuring([] { delete new FAudioNode(); }), 0u);
    EXPECT_EQ(allocationsDuring([] {}), 0u);
}

TEST(TubeAllocation, SerialChainAllocatesNothingPerBlock) {
    FAudioNodeTube tube;
    for (int i = 0; i < 10; ++i) {
        tube.addChild(new FAudioNode(), -1);
    }
    // The sample memory is allocated before counting starts. The buffer only points into these
    // vectors, so they must outlive it and keep their size.
    std::vector<float> left(256, 0.25f);
    std::vector<float> right(256, -0.25f);
    AudioBuffer buffer;
    buffer.channelCount = 2;
    buffer.frameCount = 256;
    buffer.channels[0] = left.data();
    buffer.channels[1] = right.data();
    EXPECT_EQ(allocationsDuring([&] {
                  for (int block = 0; block < 100; ++block) {
                      tube.processMono(left.data(), left.size());
                      tube.processStereo(left.data(), right.data(), left.size());
                      tube.process(buffer);
                  }
              }),
              0);
}

TEST(TubeAllocation, OrderedChainAllocatesNothingWhenItSorts) {
    // Declared before the nodes that receive its address, so it is destroyed after them.
    AudioGraph graph;
    NodeConstructorContext context;
    context.graph = &graph;
    FAudioNodeOrderedTube root(context);
    // Plain pointers for reaching the children again inside the counted part; filling this vector
    // may allocate, which is why it happens beforehand.
    std::vector<FAudioNodeOrderedTube*> tubes;
    for (int i = 0; i < 8; ++i) {
        tubes.push_back(new FAudioNodeOrderedTube(context));
        root.addChild(tubes.back(), -1);
    }
    std::vector<float> samples(256, 0.25f);
    AudioBuffer buffer;
    buffer.channelCount = 1;
    buffer.frameCount = 256;
    buffer.channels[0] = samples.data();
    EXPECT_EQ(allocationsDuring([&] {
                  for (int block = 0; block < 50; ++block) {
                      // The orders fall from 50 to 1 while the tubes take turns: tube 0 gets 50,
                      // tube 1 gets 49, and tube 0 comes round again at block 8 with 42. Each new
                      // value is below all those handed out before, so the sequence keeps changing
                      // during the run.
                      tubes[block % tubes.size()]->setParameter(FAudioNodeOrderedTube::orderId,
                                                                static_cast<float>(50 - block));
                      root.process(buffer);
                  }
              }),
              0);
}

TEST(TubeAllocation, SpectralChainAllocatesNothingPerBlockNorOnLiveSizeChanges) {
    FAudioNodeTubeFFT tube;
    tube.setParameter(100, 0.0f);
    tube.addChild(new HalvingSpectralNode(), -1);
    // As long as the largest call below, 4096 frames; the 256-frame calls use only the beginning.
    std::vector<float> left(4096, 0.25f);
    std::vector<float> right(4096, -0.25f);
    EXPECT_EQ(allocationsDuring([&] {
                  // Large and small sizes alternate, so the chain has to both grow and shrink
                  // while running. The setting calls are inside the counted part too, so a size or
                  // overlap change that reallocates fails the test.
                  for (const float size : {1024.0f, 16.0f, 2048.0f, 32.0f, 512.0f, 8.0f}) {
                      tube.setParameter(FAudioNodeTubeFFT::fftSizeId, size);
                      tube.setParameter(FAudioNodeTubeFFT::overlapId, size > 100 ? 8.0f : 4.0f);
                      for (int block = 0; block < 20; ++block) {
                          tube.processMono(left.data(), 256);
                          tube.processStereo(left.data(), right.data(), 256);
                      }
                      // One call with twice as many frames as the largest size, 2048, and 512
                      // times as many as the smallest, 8, so the block length may not cause an
                      // allocation either.
                      tube.processStereo(left.data(), right.data(), 4096);
                  }
              }),
              0);
}

}  // namespace tube_allocation_test

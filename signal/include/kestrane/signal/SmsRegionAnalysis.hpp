#pragma once

#include "kestrane/signal/FrameCollection.hpp"
#include "kestrane/signal/FramePool.hpp"
#include "kestrane/signal/SmsAnalysis.hpp"

#include <memory>

namespace kestrane::signal {

// The frame analysis of the voice transformer: every frame it hands out is kept in a frame collection,
// where the later stages read the analysed voice. The collection's oldest frames go back to the analysis's
// own pool when the store is trimmed, and the queue refills from that pool, so a running analysis
// allocates no frames.
class SmsRegionAnalysis : public BasicSmsAnalysis<TransRTTraits> {
public:
    using Collection = BasicFrameCollection<TransRTTraits>;

    // `pooledFrames` bounds how many frames may be alive at once (queue and collection) without allocating;
    // each has room for `partials` partials.
    SmsRegionAnalysis(int sampleRate, const Parameters* parameters, int pooledFrames, int partials = 0);

    // A new collection for the analysed frames (frame period: the hop), with room for the pooled frames.
    // The caller hands it to its region; the analysis keeps writing to it.
    std::unique_ptr<Collection> openCollection();
    // Adds the frame to the collection, which takes it over. 0; 1 when no collection is open.
    int storeFrame(std::unique_ptr<Frame> frame);
    // Gives the collection's `count` oldest frames back to the pool.
    void dropOldestFrames(int count);

    Collection* collection() const { return collection_; }
    const BasicFramePool<TransRTTraits>& pool() const { return pool_; }

private:
    BasicFramePool<TransRTTraits> pool_;
    Collection* collection_ = nullptr;
};

namespace LuTransRT {
using CSMSRegionAnalysis = SmsRegionAnalysis;
}

}  // namespace kestrane::signal

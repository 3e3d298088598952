/*
 * Appends finished analysis frames to a collection that the caller owns, with frame storage coming
 * from a pool held by the analysis.
 */
#include "kestrane/signal/SmsRegionAnalysis.hpp"

namespace kestrane::signal {

SmsRegionAnalysis::SmsRegionAnalysis(int sampleRate, const Parameters* parameters, int pooledFrames, int partials)
    : BasicSmsAnalysis<TransRTTraits>(sampleRate, parameters), pool_(pooledFrames, partials) {
    usePool(&pool_);
}

std::unique_ptr<SmsRegionAnalysis::Collection> SmsRegionAnalysis::openCollection() {
    auto collection = std::make_unique<Collection>();
    collection->framePeriod = hopSeconds();
    collection->reserve(pool_.spareCount() + slotCount() + 1);
    // Only a raw pointer stays here, so the returned collection must outlive later storeFrame and
    // dropOldestFrames calls.
    collection_ = collection.get();
    return collection;
}

int SmsRegionAnalysis::storeFrame(std::unique_ptr<Frame> frame) {
    if (collection_ == nullptr)
        return 1;
    return collection_->addFrame(std::move(frame));
}

void SmsRegionAnalysis::dropOldestFrames(int count) {
    if (collection_ != nullptr)
        collection_->dropOldest(count, &pool_);
}

}  // namespace kestrane::signal

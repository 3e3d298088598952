#include "kestrane/signal/Region.hpp"

#include <cmath>

namespace kestrane::signal {

namespace {
constexpr int regionRefused = 6;
}

template <class Traits>
int BasicRegion<Traits>::addCollection(std::unique_ptr<Collection> collection, int index) {
    ready_ = false;
    if (!enabled || !secondEnable)
        return 0;
    if (!collection) {
        ready_ = true;
        return 3;
    }
    if (index != -1 && index != collectionCount()) {
        ready_ = true;
        return regionRefused;
    }
    const double latest = collection->latestTime();
    const auto slots = static_cast<std::size_t>(std::trunc((totalDuration_ + latest) / slotWidth + 1.0));
    startTimes_.push_back(totalDuration_);
    collections_.push_back(std::move(collection));
    if (slotIndex_.size() < slots)
        slotIndex_.resize(slots, collectionCount() - 1);
    totalDuration_ += latest;
    ready_ = true;
    return 0;
}

template <class Traits>
typename BasicRegionList<Traits>::Region* BasicRegionList<Traits>::addRegion(int index) {
    auto region = std::make_unique<Region>();
    Region* created = region.get();
    return insertRegion(index, std::move(region)) == 0 ? created : nullptr;
}

template <class Traits>
int BasicRegionList<Traits>::insertRegion(int index, std::unique_ptr<Region> region) {
    if (index == -1)
        index = regionCount();
    if (index < 0 || index > regionCount() || !region)
        return regionRefused;
    regions_.insert(regions_.begin() + index, std::move(region));
    return 0;
}

template class BasicRegion<TransRTTraits>;
template class BasicRegion<F0RTTraits>;
template class BasicRegionList<TransRTTraits>;
template class BasicRegionList<F0RTTraits>;

}  // namespace kestrane::signal

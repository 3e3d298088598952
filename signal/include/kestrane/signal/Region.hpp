#pragma once

#include "kestrane/signal/FrameCollection.hpp"
#include "kestrane/signal/NamespaceTraits.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace kestrane::signal {

// Frame collections laid end to end in time, indexed by time slots of `slotWidth` seconds.
template <class Traits>
class BasicRegion {
public:
    using Collection = BasicFrameCollection<Traits>;

    // Appends the collection (index -1 or the count): 0 done (also when the region is disabled, which drops
    // the collection), 3 no collection, 6 an index before the end.
    int addCollection(std::unique_ptr<Collection> collection, int index);

    int collectionCount() const { return static_cast<int>(collections_.size()); }
    Collection& collection(int index) { return *collections_[index]; }
    double startTime(int index) const { return startTimes_[index]; }
    const std::vector<int>& slotIndex() const { return slotIndex_; }
    double totalDuration() const { return totalDuration_; }
    bool ready() const { return ready_; }

    double slotWidth = 0.25;
    float frequencyLimit = 22050.0f;
    double framePeriod = 256.0 / 44100.0;
    float factor = 2.0f;
    std::uint8_t windowType = 11;
    bool enabled = true;
    bool secondEnable = true;

private:
    std::vector<std::unique_ptr<Collection>> collections_;
    std::vector<double> startTimes_;
    std::vector<int> slotIndex_;
    double totalDuration_ = 0.0;
    bool ready_ = true;
};

// An ordered list of owned regions.
template <class Traits>
class BasicRegionList {
public:
    using Region = BasicRegion<Traits>;

    // A new region inserted at `index` (-1: the end), or null when the index is invalid.
    Region* addRegion(int index);
    // 0 done; 6 for an index below 0 (other than -1) or above the count.
    int insertRegion(int index, std::unique_ptr<Region> region);

    int regionCount() const { return static_cast<int>(regions_.size()); }
    Region& region(int index) { return *regions_[index]; }

    int identifier = -1;
    bool flag = false;

private:
    std::vector<std::unique_ptr<Region>> regions_;
};

extern template class BasicRegion<TransRTTraits>;
extern template class BasicRegion<F0RTTraits>;
extern template class BasicRegionList<TransRTTraits>;
extern template class BasicRegionList<F0RTTraits>;

namespace LuTransRT {
using CSMSRegion = BasicRegion<TransRTTraits>;
using CSMSRegionList = BasicRegionList<TransRTTraits>;
}  // namespace LuTransRT
namespace LuF0RT {
using CSMSRegion = BasicRegion<F0RTTraits>;
using CSMSRegionList = BasicRegionList<F0RTTraits>;
}  // namespace LuF0RT

}  // namespace kestrane::signal

#pragma once

#include "kestrane/signal/Region.hpp"

#include <memory>
#include <vector>

namespace kestrane::signal {

// An ordered, growable set of owned region lists: where transformer states keep their frame stores, and
// what several states of one effect may share.
class RegionListSet {
public:
    using List = LuTransRT::CSMSRegionList;

    // A new list inserted at `index` (-1: the end); null when the index is invalid.
    List* addList(int index);
    // 0 done; 1 for an index below 0 (other than -1) or above the count.
    int insertList(int index, std::unique_ptr<List> list);

    int count() const { return static_cast<int>(lists_.size()); }
    List& list(int index) { return *lists_[index]; }

private:
    std::vector<std::unique_ptr<List>> lists_;
};

}  // namespace kestrane::signal

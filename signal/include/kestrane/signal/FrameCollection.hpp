#pragma once

#include "kestrane/signal/Frame.hpp"
#include "kestrane/signal/FramePool.hpp"
#include "kestrane/signal/NamespaceTraits.hpp"

#include <memory>
#include <utility>
#include <vector>

namespace kestrane::signal {

// Owned frames in ascending time. The pointer array grows ten entries at a time.
template <class Traits>
class BasicFrameCollection {
public:
    using Frame = BasicFrame<Traits>;
    static constexpr int growthStep = 10;

    BasicFrameCollection() = default;
    BasicFrameCollection(const BasicFrameCollection&) = delete;
    BasicFrameCollection& operator=(const BasicFrameCollection&) = delete;
    virtual ~BasicFrameCollection() = default;

    // Takes the frame and inserts it in time order (after frames of equal time, within 1e-8 s).
    virtual int addFrame(std::unique_ptr<Frame> frame);

    // The frame at or before `time` and how far toward the next one it lies, in [0, 1]; 1 when empty
    // (index 0, fraction 0), else 0. `fraction` may be null.
    int locate(double time, int* index, float* fraction) const;

    // Removes the `count` oldest frames, handing them back to the pool (destroyed without one).
    void dropOldest(int count, BasicFramePool<Traits>* pool);
    // Room for `count` frames, so that adding up to that many allocates nothing.
    void reserve(int count) { frames_.reserve(static_cast<std::size_t>(count)); }

    int count() const { return static_cast<int>(frames_.size()); }
    int capacity() const { return static_cast<int>(frames_.capacity()); }
    Frame& frame(int index) { return *frames_[index]; }
    const Frame& frame(int index) const { return *frames_[index]; }
    double latestTime() const { return latestTime_; }

    bool uniformStep = false;
    double framePeriod = -1.0;

private:
    // Bisection over the sorted times: the first frame later than `bound` lies in [low, high).
    std::pair<int, int> narrowSearch(double bound) const;

    std::vector<std::unique_ptr<Frame>> frames_;
    double latestTime_ = 0.0;
};

extern template class BasicFrameCollection<TransRTTraits>;
extern template class BasicFrameCollection<F0RTTraits>;

namespace LuTransRT {
using CSMSFrameCollection = BasicFrameCollection<TransRTTraits>;
}
namespace LuF0RT {
using CSMSFrameCollection = BasicFrameCollection<F0RTTraits>;
}

}  // namespace kestrane::signal

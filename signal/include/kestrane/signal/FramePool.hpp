#pragma once

#include "kestrane/signal/Frame.hpp"
#include "kestrane/signal/NamespaceTraits.hpp"

#include <memory>
#include <vector>

namespace kestrane::signal {

// Spare frames made ahead of time, so that the stages which hand frames from one store to the next (the
// analysis to its collection, trimmed stores back to their producer) never allocate on the audio thread.
// A returned frame keeps its arrays and descriptor, so a frame taken again reuses them.
template <class Traits>
class BasicFramePool {
public:
    using Frame = BasicFrame<Traits>;

    // `count` frames, each with a descriptor and partial arrays for `partials` partials; room to take back
    // twice as many.
    explicit BasicFramePool(int count, int partials = 0);
    BasicFramePool(const BasicFramePool&) = delete;
    BasicFramePool& operator=(const BasicFramePool&) = delete;

    // An empty frame (time -1, no flags); a new one only when the spares ran out, which is counted.
    std::unique_ptr<Frame> take();
    // Clears the frame keeping its storage and keeps it for the next take; beyond the room it is freed.
    void give(std::unique_ptr<Frame> frame);

    int spareCount() const { return static_cast<int>(spares_.size()); }
    int shortfalls() const { return shortfalls_; }

private:
    std::unique_ptr<Frame> makeFrame() const;

    int partials_;

    std::vector<std::unique_ptr<Frame>> spares_;
    int shortfalls_ = 0;
};

extern template class BasicFramePool<TransRTTraits>;
extern template class BasicFramePool<F0RTTraits>;

}  // namespace kestrane::signal

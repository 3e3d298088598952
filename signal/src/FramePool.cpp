#include "kestrane/signal/FramePool.hpp"

#include <algorithm>

namespace kestrane::signal {

template <class Traits>
BasicFramePool<Traits>::BasicFramePool(int count) {
    spares_.reserve(2 * static_cast<std::size_t>(std::max(count, 1)));
    for (int i = 0; i < count; ++i) spares_.push_back(makeFrame());
}

template <class Traits>
std::unique_ptr<typename BasicFramePool<Traits>::Frame> BasicFramePool<Traits>::makeFrame() {
    auto frame = std::make_unique<Frame>();
    frame->allocate(frameBits::descriptor, 0, false);
    frame->flags = 0;
    frame->time = -1.0;
    return frame;
}

template <class Traits>
std::unique_ptr<typename BasicFramePool<Traits>::Frame> BasicFramePool<Traits>::take() {
    if (spares_.empty()) {
        ++shortfalls_;
        return makeFrame();
    }
    auto frame = std::move(spares_.back());
    spares_.pop_back();
    return frame;
}

template <class Traits>
void BasicFramePool<Traits>::give(std::unique_ptr<Frame> frame) {
    if (!frame || spares_.size() == spares_.capacity()) return;
    frame->clear(frameBits::allComponents, true);
    frame->truncatePartials(0);
    // The smoothed envelope is a per-frame object outside the component mask: a reused frame starts without.
    frame->smoothedEnvelope().reset();
    frame->flags = 0;
    frame->pitch = 0.0f;
    frame->time = -1.0;
    spares_.push_back(std::move(frame));
}

template class BasicFramePool<TransRTTraits>;
template class BasicFramePool<F0RTTraits>;

}  // namespace kestrane::signal

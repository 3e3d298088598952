/*
 * Lends out frames whose arrays are already allocated and takes them back for reuse. makeFrame
 * builds the storage and then marks it as empty; give brings a used frame back to that same state,
 * so take can hand out either kind without further work.
 */
#include "kestrane/signal/FramePool.hpp"

#include <algorithm>

namespace kestrane::signal {

template <class Traits>
BasicFramePool<Traits>::BasicFramePool(int count, int partials) : partials_(partials) {
    // The reserved capacity is also the most that give will store: at least twice the initial
    // count.
    spares_.reserve(2 * static_cast<std::size_t>(std::max(count, 1)));
    for (int i = 0; i < count; ++i)
        spares_.push_back(makeFrame());
}

template <class Traits>
std::unique_ptr<typename BasicFramePool<Traits>::Frame> BasicFramePool<Traits>::makeFrame() const {
    auto frame = std::make_unique<Frame>();
    if (partials_ > 0) {
        // Allocating, clearing with the storage kept and cutting the count to 0 leaves empty
        // arrays behind. A later request for up to partials_ entries then needs no allocation.
        frame->allocatePartials(partials_, frameBits::partials, false);
        frame->clear(frameBits::partials, true);
        frame->truncatePartials(0);
        // Curves through the partials keep room for them too: the spectral envelope and the smoothed one.
        for (auto* curve : {&frame->ensureEnvelope(frameBits::spectralEnvelope),
                            (frame->smoothedEnvelope() = std::make_unique<typename Frame::Envelope>()).get()}) {
            curve->configure(envelope::pointArray, envelope::realValues, envelope::cubic, -20000.0f, 20000.0f, 0.0f, 2,
                             false, false);
            curve->reservePointCapacity(partials_ + 1);
            curve->clear(true);
        }
    }
    frame->allocate(frameBits::descriptor, 0, false);
    // Lowers the descriptor bit while its memory stays.
    frame->flags = 0;
    frame->time = -1.0;
    return frame;
}

template <class Traits>
std::unique_ptr<typename BasicFramePool<Traits>::Frame> BasicFramePool<Traits>::take() {
    if (spares_.empty()) {
        // An empty pool still delivers a frame; the counter records that it had to be built on the
        // spot.
        ++shortfalls_;
        return makeFrame();
    }
    auto frame = std::move(spares_.back());
    spares_.pop_back();
    return frame;
}

template <class Traits>
void BasicFramePool<Traits>::give(std::unique_ptr<Frame> frame) {
    // At full capacity the frame is simply destroyed here. Otherwise push_back would reallocate
    // the list.
    if (!frame || spares_.size() == spares_.capacity())
        return;
    // Has to run before flags is zeroed, because clear acts only on components whose bit is set.
    frame->clear(frameBits::allComponents, true);
    frame->truncatePartials(0);
    // The smoothed envelope lies outside the component mask: emptied, so a reused frame starts without one.
    if (frame->smoothedEnvelope())
        frame->smoothedEnvelope()->clear(true);
    frame->flags = 0;
    frame->pitch = 0.0f;
    frame->time = -1.0;
    spares_.push_back(std::move(frame));
}

template class BasicFramePool<TransRTTraits>;
template class BasicFramePool<F0RTTraits>;

}  // namespace kestrane::signal

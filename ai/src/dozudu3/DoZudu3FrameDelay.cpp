/*
 * Delays frames in place through a ring of frames + 1 slots: push stores the caller's frame, then
 * overwrites it with the one pushed that many calls earlier.
 */
#include "kestrane/ai/dozudu3/DoZudu3FrameDelay.hpp"

#include <algorithm>

namespace kestrane::ai {

DoZudu3FrameDelay::DoZudu3FrameDelay(int frameSize, int frames)
    : size_(frameSize),
      slots_(frames + 1),
      read_(1 % (frames + 1)),
      storage_(static_cast<std::size_t>(frameSize) * (frames + 1), 0.0f) {}

void DoZudu3FrameDelay::push(float* frame) {
    const auto slot = [this](int index) { return storage_.begin() + static_cast<std::ptrdiff_t>(index) * size_; };
    std::copy_n(frame, size_, slot(write_));
    // The first frame fills the whole ring, so early reads return it instead of zeros.
    if (first_) {
        for (int s = 0; s < slots_; ++s) {
            std::copy_n(frame, size_, slot(s));
        }
        first_ = false;
    }
    write_ = (write_ + 1) % slots_;
    std::copy_n(slot(read_), size_, frame);
    read_ = (read_ + 1) % slots_;
}

}  // namespace kestrane::ai

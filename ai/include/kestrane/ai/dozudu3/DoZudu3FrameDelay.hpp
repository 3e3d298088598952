#pragma once

#include <vector>

namespace kestrane::ai {

// A fixed delay of D frames of n values: each push hands back the frame pushed D pushes earlier, and until
// then the first frame pushed.
class DoZudu3FrameDelay {
public:
    DoZudu3FrameDelay() = default;
    DoZudu3FrameDelay(int frameSize, int frames);

    // frame holds n values and is replaced in place.
    void push(float* frame);
    int frameSize() const { return size_; }

private:
    int size_ = 0, slots_ = 1, read_ = 0, write_ = 0;
    bool first_ = true;
    std::vector<float> storage_;
};

}  // namespace kestrane::ai

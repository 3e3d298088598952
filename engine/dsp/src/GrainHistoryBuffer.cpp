#include "kestrane/dsp/GrainHistoryBuffer.hpp"

namespace kestrane::dsp {

GrainHistoryBuffer::GrainHistoryBuffer(float sampleRate, int blockSize)
    : blockSize_(blockSize),
      length_(static_cast<int>(static_cast<double>(kSeconds) * sampleRate)),
      last_(length_),
      data_(static_cast<std::size_t>(length_) + 3, 0.0f) {}

void GrainHistoryBuffer::write(float x) {
    data_[static_cast<std::size_t>(writeIndex_)] = x;
    if (writeIndex_ == kFirst) {
        data_[static_cast<std::size_t>(last_ + 1)] = x;
    } else if (writeIndex_ == kFirst + 1) {
        data_[static_cast<std::size_t>(last_ + 2)] = x;
    } else if (writeIndex_ == last_) {
        data_[0] = x;
        writeIndex_ = kFirst - 1;
    }
    ++writeIndex_;
}

}  // namespace kestrane::dsp

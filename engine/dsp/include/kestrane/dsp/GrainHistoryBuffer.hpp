#pragma once

#include <vector>

namespace kestrane::dsp {

// Five seconds of the scaled input, circular, with guard samples so that 4-point interpolation
// never needs a wrap test: positions 1 to length are valid, data[0] mirrors data[length] and
// data[length + 1], data[length + 2] mirror data[1], data[2].
class GrainHistoryBuffer {
public:
    GrainHistoryBuffer(float sampleRate, int blockSize);

    void write(float x);
    void markBlockStart() { blockStart_ = writeIndex_; }

    int length() const { return length_; }
    int blockSize() const { return blockSize_; }
    int blockStart() const { return blockStart_; }
    const float* data() const { return data_.data(); }

private:
    static constexpr int kSeconds = 5;
    static constexpr int kFirst = 1;

    int blockSize_;
    int length_;
    int last_;
    int writeIndex_ = kFirst;
    int blockStart_ = 0;
    std::vector<float> data_;
};

}  // namespace kestrane::dsp

#pragma once

#include <cstddef>

struct SRC_STATE_tag;

namespace kestrane::dsp {

// Sample-rate conversion of interleaved float blocks through libsamplerate (band-limited sinc, medium
// quality). The converter keeps its filter state between blocks, so a stream can be fed in pieces; the
// ratio (output rate / input rate) may change from block to block. Processing allocates nothing.
class VResamplerLibsamplerate {
public:
    // Throws kestrane::exceptions::IncorrectFormatException for a channel count below 1 or a ratio
    // libsamplerate cannot convert (outside 1/256 .. 256).
    VResamplerLibsamplerate(int channels, double ratio);
    ~VResamplerLibsamplerate();
    VResamplerLibsamplerate(const VResamplerLibsamplerate&) = delete;
    VResamplerLibsamplerate& operator=(const VResamplerLibsamplerate&) = delete;

    // Converts up to `inputFrames` frames into at most `outputCapacity` frames and answers the frames
    // written. `endOfInput` flushes the filter's tail. Throws IncorrectFormatException on a bad ratio.
    std::size_t process(const float* input, std::size_t inputFrames, float* output, std::size_t outputCapacity,
                        double ratio, bool endOfInput);

    int channels() const { return channels_; }

private:
    int channels_;
    SRC_STATE_tag* state_ = nullptr;
};

}  // namespace kestrane::dsp

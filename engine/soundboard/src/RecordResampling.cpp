#include "kestrane/soundboard/AudioFileLoader.hpp"

#include "kestrane/core/Exceptions.hpp"
#include "kestrane/dsp/VResamplerLibsamplerate.hpp"
#include "kestrane/soundboard/SoundLimits.hpp"

#include <cmath>
#include <cstdint>

namespace kestrane::soundboard {

void resampleRecord(AudioFileRecord& record, double fromRate, double toRate) {
    const double ratio = toRate / fromRate;
    const std::size_t channels = static_cast<std::size_t>(record.channelCount);
    const std::size_t sampleCount = record.samples.size();
    const double expected = std::fma(ratio, static_cast<double>(sampleCount), 0.5);
    if (!(expected <= static_cast<double>(maxDecodedSamples))) {
        throw exceptions::FileReadException("Cannot resample sound: at " + std::to_string(static_cast<long>(toRate)) +
                                            " Hz it would hold more than the limit of " +
                                            std::to_string(maxDecodedSamples) + " samples for one sound");
    }
    const auto outputCount = static_cast<std::uint32_t>(expected);
    std::vector<float> output(outputCount, 0.0f);

    dsp::VResamplerLibsamplerate resampler(record.channelCount, ratio);
    const std::size_t generated = resampler.process(record.samples.data(), sampleCount / channels, output.data(),
                                                    outputCount / channels, ratio, true);
    output.resize(generated * channels);
    record.sampleRate = static_cast<int>(toRate);
    record.samples = std::move(output);
}

}  // namespace kestrane::soundboard

#pragma once

#include "kestrane/services/media/IAudioFileConverter.hpp"

#include <cstdint>
#include <thread>

namespace kestrane {

// Reads WAV (RIFF, RF64), FLAC, Ogg Vorbis or MP3, recognised by content, and writes Ogg Vorbis at the
// source's rate and channel count, on a thread of its own. One object performs one conversion; destroying
// it waits for that conversion.
class AudioFileConverter final : public IAudioFileConverter {
    Q_OBJECT
public:
    static constexpr double kMaxDurationSeconds = 480.0;
    // Beyond these the source is refused as not supported: no import needs more, and the encoder's work
    // grows with both.
    static constexpr int kMaxChannels = 8;
    static constexpr int kMaxSampleRate = 384000;
    // Vorbis quality on its 0-to-1 scale (oggenc's -q 5).
    static constexpr double kVorbisQuality = 0.5;

    explicit AudioFileConverter(QObject* parent = nullptr);
    ~AudioFileConverter() override;

    void convert(const std::filesystem::path& input, const std::filesystem::path& output) override;

private:
    ConversionInfo runConversion(const std::filesystem::path& input, const std::filesystem::path& output) const;
    void joinWorker();

    std::thread worker_;
};

}  // namespace kestrane

#pragma once

#include "kestrane/soundboard/AudioFileRecord.hpp"
#include "kestrane/soundboard/ContentStreamKey.hpp"
#include "kestrane/soundboard/SoundDecoderSet.hpp"

#include <cstddef>
#include <filesystem>
#include <istream>
#include <string>
#include <string_view>

namespace kestrane::soundboard {

// What the loader needs of the engine that owns it: the files of the voice package being loaded, and
// the rate the engine processes at.
class AudioFileContext {
public:
    virtual ~AudioFileContext() = default;
    // The bytes the package being loaded holds for the file at this path (as the loader was given it);
    // empty when it holds none. The bytes stay valid for the rest of the load.
    virtual std::string_view readContent(std::string_view path) = 0;
    virtual float getSampleRate() const = 0;
};

// The engine's one way from a sound file to samples at the processing rate. A file is looked up in the
// voice package first (as the context finds it), then on disk; plain and XOR-obfuscated files are accepted.
// Failures are the file exceptions of kestrane::exceptions: FileNotFoundException (no such file),
// FileReadException (cannot open it, or its decoding failed), IncorrectFormatException (neither plain
// nor de-obfuscated is it a sound format). A failed load leaves the record as the decoder left it.
class AudioFileLoader {
public:
    // `contentKey` de-obfuscates files; tests give their own.
    explicit AudioFileLoader(AudioFileContext& context, std::string_view contentKey = defaultContentStreamKey());

    // Whether the data could be decoded, without decoding it; the stream is left where it was.
    bool canDecodeStream(std::istream& stream) const;
    bool canDecodeMemory(const void* begin, std::size_t size) const;
    // Throws FileNotFoundException and FileReadException as loadInto does.
    bool canDecodeFile(const std::filesystem::path& path) const;

    // With `resample`, the record ends at the processing rate.
    void loadInto(AudioFileRecord& record, const std::filesystem::path& path, bool resample) const;
    void loadMemoryInto(AudioFileRecord& record, const void* begin, std::size_t size, bool resample) const;
    void decodeStreamInto(AudioFileRecord& record, std::istream& stream, bool resample) const;

private:
    // The package's bytes for the path, or empty.
    std::string_view packageContent(const std::filesystem::path& path) const;
    std::unique_ptr<std::istream> openExistingFile(const std::filesystem::path& path) const;
    // The same data seen through the de-obfuscating buffer, from the start of `plain`.
    std::unique_ptr<std::istream> deobfuscated(std::istream& plain) const;
    // Decodes `stream` or, failing the probe, its de-obfuscated view; `describe` names it for errors.
    void decodePlainOrObfuscated(AudioFileRecord& record, std::istream& stream, bool resample,
                                 const std::string& describe) const;

    AudioFileContext& context_;
    SoundDecoderSet decoders_;
    std::string contentKey_;
};

// Converts the record's samples from `fromRate` to `toRate` (libsamplerate) and sets its rate.
void resampleRecord(AudioFileRecord& record, double fromRate, double toRate);

}  // namespace kestrane::soundboard

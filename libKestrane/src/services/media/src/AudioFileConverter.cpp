/*
 * Turns an audio file into Ogg Vorbis on a worker thread and reports through a signal. The calling
 * thread turns unusable paths away itself; the worker then opens the source, checks its limits and
 * length, copies it block by block into a partial file, closes that, renames it over the output
 * and hashes the result. The helpers throw when reading or writing fails, and one handler turns
 * that into a result. Calls share the thread handle, which a slot or the destructor joins.
 */
#include "kestrane/services/media/AudioFileConverter.hpp"

#include "kestrane/services/media/FileChecksum.hpp"

#include <sndfile.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace kestrane {

namespace {

using Result = IAudioFileConverter::ConversionResult;

constexpr sf_count_t kBlockFrames = 2048;

// Drops the result of sf_close, so a written file whose completeness matters is closed through
// finishWriter instead.
struct SoundFileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SoundFile = std::unique_ptr<SNDFILE, SoundFileCloser>;

struct Source {
    SoundFile file;
    SF_INFO info{};
};

// The four formats imports may come in, whatever the file is called; libsndfile knows more.
bool isImportFormat(int format) {
    // The format word packs container and codec together, so each is masked out before it is
    // compared. Ogg can also carry other codecs, such as Opus, hence its second test.
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
    case SF_FORMAT_FLAC:
    case SF_FORMAT_MPEG:
        return true;
    case SF_FORMAT_OGG:
        return (format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS;
    default:
        return false;
    }
}

std::optional<Source> openSource(const std::filesystem::path& input) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(input, error))
        return std::nullopt;
    Source source;
    source.file.reset(sf_open(input.c_str(), SFM_READ, &source.info));
    if (!source.file || !isImportFormat(source.info.format) || source.info.frames < 0)
        return std::nullopt;
    return source;
}

// Has to pass before the length is worked out, because runConversion divides by the sample rate
// and the lower bound here keeps that above zero. The returned text is the reason for refusal.
std::optional<std::string> exceededLimit(const SF_INFO& info) {
    if (info.channels < 1 || info.channels > AudioFileConverter::kMaxChannels)
        return fmt::format("{} channels, the limit is {}", info.channels, AudioFileConverter::kMaxChannels);
    if (info.samplerate < 1 || info.samplerate > AudioFileConverter::kMaxSampleRate)
        return fmt::format("a rate of {} Hz, the limit is {} Hz", info.samplerate, AudioFileConverter::kMaxSampleRate);
    return std::nullopt;
}

SoundFile createOggWriter(const std::filesystem::path& output, const SF_INFO& sourceInfo) {
    const auto folder = output.parent_path();
    if (!std::filesystem::exists(folder.empty() ? std::filesystem::path(".") : folder))
        throw std::runtime_error(fmt::format("folder doesn't exist: '{}'", folder.generic_string()));
    SF_INFO info{};
    info.samplerate = sourceInfo.samplerate;
    info.channels = sourceInfo.channels;
    info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    SoundFile writer(sf_open(output.c_str(), SFM_WRITE, &info));
    if (!writer)
        throw std::runtime_error(
            fmt::format("cannot write Ogg Vorbis to '{}': {}", output.generic_string(), sf_strerror(nullptr)));
    // libsndfile's scale runs the other way, from 0 for the best quality to 1 for the smallest
    // file: a quality of 0.8 would become 0.2. It must be set before the first frames are written.
    double compression = 1.0 - AudioFileConverter::kVorbisQuality;
    sf_command(writer.get(), SFC_SET_COMPRESSION_LEVEL, &compression, sizeof(compression));
    return writer;
}

// Copies every frame the source declares; a source that ends early or fails to read is an error, so a
// truncated file never passes for a whole one.
void copyFrames(SNDFILE* writer, Source& source) {
    const auto channels = static_cast<std::size_t>(source.info.channels);
    std::vector<double> block(channels * static_cast<std::size_t>(kBlockFrames));
    sf_count_t copied = 0;
    while (copied < source.info.frames) {
        // The last block is cut to what is left, so 5000 frames go as 2048, 2048 and 904, and a
        // short read means failure there too.
        const auto wanted = std::min(kBlockFrames, source.info.frames - copied);
        const auto read = sf_readf_double(source.file.get(), block.data(), wanted);
        if (read != wanted)
            throw std::runtime_error(fmt::format("reading the source failed after {} of {} frames: {}",
                                                 copied + std::max<sf_count_t>(read, 0), source.info.frames,
                                                 sf_strerror(source.file.get())));
        if (sf_writef_double(writer, block.data(), read) != read)
            throw std::runtime_error(fmt::format("appending to the Ogg file failed after {} frames: {}", copied,
                                                 sf_strerror(writer)));
        copied += read;
    }
}

// Takes the writer over and releases it first, so that the deleter does not close it a second
// time. Closing writes the encoder's last data, so success is known only from its result.
void finishWriter(SoundFile writer) {
    if (sf_close(writer.release()) != 0)
        throw std::runtime_error("finishing the Ogg file failed");
}

// The encoder writes here, beside the output, which it replaces only once complete: a failed conversion
// leaves no partial file and keeps an earlier one.
std::filesystem::path partialPath(const std::filesystem::path& output) {
    // Appended to the whole name: "voice.ogg" becomes "voice.ogg.part" in the same folder, which
    // keeps the later rename within one folder.
    auto partial = output;
    partial += ".part";
    return partial;
}

}  // namespace

std::string_view conversionResultName(IAudioFileConverter::ConversionResult result) {
    switch (result) {
    case Result::noError: return "noError";
    case Result::inputFileNotFound: return "inputFileNotFound";
    case Result::outputFileNotSet: return "outputFileNotSet";
    case Result::formatNotSupported: return "formatNotSupported";
    case Result::audioFileTooLong: return "audioFileTooLong";
    case Result::audioFileEmpty: return "audioFileEmpty";
    case Result::unknownError: return "unknownError";
    }
    return {};
}

AudioFileConverter::AudioFileConverter(QObject* parent) : IAudioFileConverter(parent) {
    // The worker thread emits the signal, so a receiver living in another thread gets it through
    // its event queue. Qt has to know the type to copy the argument into that queue.
    qRegisterMetaType<ConversionInfo>("kestrane::IAudioFileConverter::ConversionInfo");
    // Queued before any caller's slot, so that a caller may drop the converter in its own.
    connect(this, &IAudioFileConverter::conversionFinished, this, [this] { joinWorker(); });
}

// The worker emits through this object, so it must end before the QObject base is torn down.
// Destroying a thread that is still joinable would also terminate the program.
AudioFileConverter::~AudioFileConverter() { joinWorker(); }

void AudioFileConverter::joinWorker() {
    if (worker_.joinable())
        worker_.join();
}

void AudioFileConverter::convert(const std::filesystem::path& input, const std::filesystem::path& output) {
    spdlog::debug("Converting file to .ogg:\ninput:  {}\noutput: {}", input.generic_string(), output.generic_string());
    ConversionInfo info{Result::unknownError, input, output, 0.0, {}};
    if (!input.has_filename() || !std::filesystem::exists(input)) {
        info.result = Result::inputFileNotFound;
        emit conversionFinished(info);
        return;
    }
    if (!output.has_filename()) {
        info.result = Result::outputFileNotSet;
        emit conversionFinished(info);
        return;
    }
    if (worker_.joinable()) {
        spdlog::error("Error while converting audio file: a conversion is already running");
        emit conversionFinished(info);
        return;
    }
    // The paths are captured by value, since the caller's references may be gone before the thread
    // reads them. A slot connected directly runs on this worker thread.
    worker_ = std::thread([this, input, output] { emit conversionFinished(runConversion(input, output)); });
}

// Touches no member, so it shares nothing with the calling thread. The early returns all come
// before the writer is created and so have no partial file to remove.
AudioFileConverter::ConversionInfo AudioFileConverter::runConversion(const std::filesystem::path& input,
                                                                     const std::filesystem::path& output) const {
    ConversionInfo info{Result::unknownError, input, output, 0.0, {}};
    const auto partial = partialPath(output);
    try {
        auto source = openSource(input);
        if (!source) {
            info.result = Result::formatNotSupported;
            return info;
        }
        if (const auto limit = exceededLimit(source->info)) {
            spdlog::error("Error while converting audio file: the source has {}", *limit);
            info.result = Result::formatNotSupported;
            return info;
        }
        // At 48000 Hz, 23040000 frames make exactly 480 seconds and still pass; one frame more is
        // too long.
        const double seconds = static_cast<double>(source->info.frames) / source->info.samplerate;
        if (seconds > kMaxDurationSeconds) {
            info.result = Result::audioFileTooLong;
            return info;
        }
        if (source->info.frames == 0) {
            info.result = Result::audioFileEmpty;
            return info;
        }
        auto writer = createOggWriter(partial, source->info);
        copyFrames(writer.get(), *source);
        finishWriter(std::move(writer));
        std::filesystem::rename(partial, output);
        spdlog::debug("Audio file conversion completed successfully.");
        info.result = Result::noError;
        info.duration = seconds;
        info.checksum = Utils::computeFileChecksum(output);
    } catch (const std::exception& error) {
        spdlog::error("Error while converting audio file: {}", error.what());
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        // Rebuilt whole because the result and duration are set before the checksum is computed:
        // an exception from there would otherwise be reported as a success.
        info = ConversionInfo{Result::unknownError, input, output, 0.0, {}};
    }
    return info;
}

}  // namespace kestrane

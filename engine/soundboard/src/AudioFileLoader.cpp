#include "kestrane/soundboard/AudioFileLoader.hpp"

#include "kestrane/soundboard/StreamTools.hpp"
#include "kestrane/soundboard/XorDeobfuscationStreamBuf.hpp"

#include "kestrane/core/Exceptions.hpp"
#include "kestrane/core/RegularFile.hpp"

#include <algorithm>
#include <cmath>

namespace kestrane::soundboard {

AudioFileLoader::AudioFileLoader(AudioFileContext& context, std::string_view contentKey)
    : context_(context), contentKey_(contentKey) {}

std::string_view AudioFileLoader::packageContent(const std::filesystem::path& path) const {
    return context_.readContent(pathToUtf8(path));
}

std::unique_ptr<std::istream> AudioFileLoader::openExistingFile(const std::filesystem::path& path) const {
    return core::openRegularFile(path, "Sound file");
}

std::unique_ptr<std::istream> AudioFileLoader::deobfuscated(std::istream& plain) const {
    plain.clear();
    plain.seekg(0);
    return std::make_unique<BufferedInputStream<XorDeobfuscationStreamBuf>>(plain.rdbuf(), contentKey_);
}

bool AudioFileLoader::canDecodeStream(std::istream& stream) const {
    const std::istream::pos_type start = stream.tellg();
    if (decoders_.canLoad(stream)) {
        return true;
    }
    stream.clear();
    stream.seekg(start);
    const std::unique_ptr<std::istream> view = deobfuscated(stream);
    const bool decodable = decoders_.canLoad(*view);
    stream.clear();
    stream.seekg(start);
    return decodable;
}

bool AudioFileLoader::canDecodeMemory(const void* begin, std::size_t size) const {
    const std::unique_ptr<std::istream> stream = makeMemoryStream(begin, size);
    return canDecodeStream(*stream);
}

bool AudioFileLoader::canDecodeFile(const std::filesystem::path& path) const {
    if (const std::string_view content = packageContent(path); !content.empty()) {
        return canDecodeMemory(content.data(), content.size());
    }
    const std::unique_ptr<std::istream> file = openExistingFile(path);
    return canDecodeStream(*file);
}

void AudioFileLoader::loadInto(AudioFileRecord& record, const std::filesystem::path& path, bool resample) const {
    if (const std::string_view content = packageContent(path); !content.empty()) {
        loadMemoryInto(record, content.data(), content.size(), resample);
        return;
    }
    const std::unique_ptr<std::istream> file = openExistingFile(path);
    decodePlainOrObfuscated(record, *file, resample, "Sound file " + pathToUtf8(path));
}

void AudioFileLoader::loadMemoryInto(AudioFileRecord& record, const void* begin, std::size_t size,
                                     bool resample) const {
    const std::unique_ptr<std::istream> stream = makeMemoryStream(begin, size);
    decodePlainOrObfuscated(record, *stream, resample, "Sound data");
}

void AudioFileLoader::decodePlainOrObfuscated(AudioFileRecord& record, std::istream& stream, bool resample,
                                              const std::string& describe) const {
    if (decoders_.canLoad(stream)) {
        decodeStreamInto(record, stream, resample);
        return;
    }
    const std::unique_ptr<std::istream> view = deobfuscated(stream);
    if (!decoders_.canLoad(*view)) {
        exceptions::raiseIncorrectFormat("", describe, " is not in a supported sound format", "", "");
    }
    decodeStreamInto(record, *view, resample);
}

void AudioFileLoader::decodeStreamInto(AudioFileRecord& record, std::istream& stream, bool resample) const {
    try {
        decoders_.load(record, stream);
    } catch (const UnsupportedFormatEx& unsupported) {
        exceptions::raiseIncorrectFormat("Cannot decode sound: ", unsupported.what(), "", "", "");
    } catch (const std::exception& failure) {
        exceptions::raiseFileRead("Cannot decode sound: ", failure.what(), "", "", "");
    } catch (...) {
        exceptions::raiseFileRead("Cannot decode sound: ", "unknown failure", "", "", "");
    }
    // Every source of a voice and the soundboard get their samples here. A float file may hold NaN or
    // infinities, which would pass through every node after it and stay for good in an echo's line.
    std::replace_if(
        record.samples.begin(), record.samples.end(), [](float sample) { return !std::isfinite(sample); }, 0.0f);
    if (record.samples.empty() || !resample) {
        return;
    }
    const float processingRate = context_.getSampleRate();
    if (processingRate != static_cast<float>(record.sampleRate)) {
        resampleRecord(record, record.sampleRate, processingRate);
    }
}

}  // namespace kestrane::soundboard

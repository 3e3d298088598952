// Feeds arbitrary bytes to the audio-file loader's memory path: the decoder front end, the
// de-obfuscating fallback and the resampler. Every input must either decode to a consistent record
// or be refused with one of the engine's file exceptions (or the argument check of an empty block).
#include "kestrane/core/Exceptions.hpp"
#include "kestrane/soundboard/AudioFileLoader.hpp"

#include <cstdlib>
#include <stdexcept>

using namespace kestrane::soundboard;

namespace {

class FixedRate : public AudioFileContext {
public:
    std::string_view readContent(std::string_view) override { return {}; }
    float getSampleRate() const override { return 48000.0f; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FixedRate context;
    const AudioFileLoader loader(context);
    AudioFileRecord record;
    try {
        loader.loadMemoryInto(record, data, size, true);
    } catch (const kestrane::exceptions::BaseException&) {
        return 0;
    } catch (const std::invalid_argument&) {
        return 0;  // an empty block
    }
    if (!record.isValid() || record.sampleRate != 48000 ||
        record.samples.size() % static_cast<std::size_t>(record.channelCount) != 0) {
        std::abort();
    }
    return 0;
}

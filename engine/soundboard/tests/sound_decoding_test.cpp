/*
 * Tests the path from a sound file's bytes to samples at the engine's rate: fetching from package,
 * disk or memory, undoing the key, probing for a decoder, decoding and resampling. The Decoding
 * suite runs its tests over a table of formats at two engine rates, using the fixtures made by the
 * build. The BadData tests feed the loader damaged, oversized or unsuitable input and check which
 * exception or message comes back. The last tests cover the choice between package and disk, and
 * when resampling is skipped. FakeAudioFileContext supplies the engine rate and the package
 * contents throughout.
 */
#include "kestrane/core/Exceptions.hpp"
#include "kestrane/soundboard/AudioFileLoader.hpp"
#include "kestrane/soundboard/StreamTools.hpp"

#include "SoundFixtures.hpp"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include <sys/stat.h>

namespace sound_decoding_test {

using namespace kestrane::soundboard;
using namespace kestrane::soundboard::testing;
namespace ex = kestrane::exceptions;

constexpr std::string_view testKey = "a-test-key-of-25-letters!";
constexpr std::size_t sourceFrames = 44100;  // one second at 44.1 kHz
// The tolerance, in frames, for the length of decoded sounds. Where sample counts are compared it
// is doubled, as the fixtures are stereo.
constexpr double blockFrames = 256;

// One row of the table behind the Decoding tests. A new format needs a fixture file, the name its
// decoder reports, a quality floor and its behaviour when cut off.
struct FormatCase {
    const char* file;
    const char* decoder;
    double minSignalToErrorDb;  // against the source, both at the engine rate
    bool truncationDetected;    // a cut-off copy fails rather than decoding what it holds
};

// Lossless codecs reproduce the source exactly; the lossy ones at their encoders' default settings.
const FormatCase formats[] = {
    {"source.wav", "WavDecoder", 150, false},   {"source.flac", "FlacDecoder", 150, true},
    {"source.ogg", "VorbisDecoder", 24, true},  {"source.opus", "OpusDecoder", 30, true},
    {"source.mp3", "Mp3Decoder", 20, true},     {"source-id3.mp3", "Mp3Decoder", 20, true},
    {"source.wv", "WavPackDecoder", 150, true}, {"source.mpc", "MusepackDecoder", 35, true},
};

struct DecodeCase {
    FormatCase format;
    float engineRate;
};

// Pairs the eight formats with two engine rates, 16 cases in all. 44100 is the source's own rate,
// so decoding is tested without resampling there, and 48000 adds the resampler.
std::vector<DecodeCase> decodeCases() {
    std::vector<DecodeCase> cases;
    for (const float rate : {44100.0f, 48000.0f}) {
        for (const FormatCase& format : formats)
            cases.push_back({format, rate});
    }
    return cases;
}

class Decoding : public ::testing::TestWithParam<DecodeCase> {
protected:
    static AudioFileRecord load(const AudioFileLoader& loader, const std::filesystem::path& path) {
        AudioFileRecord record;
        // The last argument asks for resampling to the context's rate; the Resampling test below
        // passes false to keep the file's rate.
        loader.loadInto(record, path, true);
        return record;
    }
};

TEST_P(Decoding, GivesTheSourceAtTheEngineRate) {
    const auto [format, rate] = GetParam();
    const std::filesystem::path folder = soundFixtureFolder();
    FakeAudioFileContext context(rate);
    const AudioFileLoader loader(context);

    // The reference goes through the same loader and resampler as the decoded file, so the
    // measured error is the codec's and not the resampler's. Identical samples score 200 dB, above
    // the 150 asked of lossless formats.
    const AudioFileRecord source = load(loader, folder / "source.wav");
    const AudioFileRecord decoded = load(loader, folder / format.file);

    EXPECT_EQ(decoded.sampleRate, static_cast<int>(rate));
    ASSERT_EQ(decoded.channelCount, 2);
    // 44100 frames at an engine rate of 48000 become 44100 * 48000 / 44100 = 48000 frames; at
    // 44100 the count stays as it is.
    const double exactFrames = sourceFrames * rate / 44100.0;
    // Samples are interleaved stereo, hence the division by two. This check is needed beside the
    // next one, which compares the common length alone and would pass a sound that ends early.
    EXPECT_NEAR(static_cast<double>(decoded.samples.size() / 2), exactFrames, blockFrames);
    EXPECT_GE(signalToErrorDb(source.samples, decoded.samples), format.minSignalToErrorDb);
}

TEST_P(Decoding, AnObfuscatedCopyDecodesToTheSameSamples) {
    const auto [format, rate] = GetParam();
    const std::filesystem::path folder = soundFixtureFolder();
    const ScratchFolder scratch;
    // The copy ends in .dat, so the format has to be recognised from the content and not from the
    // file's extension.
    const std::filesystem::path copy = scratch.path() / (std::string("obfuscated-") + format.file + ".dat");
    writeBytes(copy, obfuscate(readBytes(folder / format.file), testKey));
    FakeAudioFileContext context(rate);
    const AudioFileLoader loader(context, testKey);

    EXPECT_TRUE(loader.canDecodeFile(copy));
    // The loader that holds the key also reads the plain file, so having a key does not stop
    // ordinary files from loading. Exact equality is fair because the decoder receives the same
    // bytes both times.
    EXPECT_EQ(load(loader, copy).samples, load(loader, folder / format.file).samples);
    // Under another key the copy is noise.
    const AudioFileLoader otherKey(context);
    EXPECT_FALSE(otherKey.canDecodeFile(copy));
}

TEST_P(Decoding, TheProbePicksTheFormatsDecoder) {
    const FormatCase format = GetParam().format;
    std::istringstream stream(readBytes(soundFixtureFolder() / format.file));
    stream.seekg(0);
    const SoundDecoderSet decoders;
    const BaseDecoder* decoder = decoders.findDecoderByProbe(stream);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->name(), format.decoder);
    // Decoding has to start at the first byte, so a probe that moved the stream would spoil the
    // load that follows it.
    EXPECT_EQ(stream.tellg(), 0) << "probing leaves the stream where it was";
}

// Formats marked truncationDetected must fail; the WAV, the one row without the mark, must yield
// the samples it still holds.
TEST_P(Decoding, ACutOffCopyFailsOrGivesTheSourcesBeginning) {
    const auto [format, rate] = GetParam();
    std::string bytes = readBytes(soundFixtureFolder() / format.file);
    FakeAudioFileContext context(rate);
    const AudioFileLoader loader(context);
    for (const double kept : {0.5, 0.05}) {
        const std::string cut = bytes.substr(0, static_cast<std::size_t>(bytes.size() * kept));
        AudioFileRecord record;
        if (format.truncationDetected) {
            // Either exception counts, a failed read or an incorrect format. Any other type
            // escapes and fails the test.
            try {
                loader.loadMemoryInto(record, cut.data(), cut.size(), true);
                ADD_FAILURE() << format.file << " cut to " << kept << " decoded";
            } catch (const ex::FileReadException&) {
            } catch (const ex::IncorrectFormatException&) {}
        } else {
            loader.loadMemoryInto(record, cut.data(), cut.size(), true);
            AudioFileRecord whole;
            loader.loadMemoryInto(whole, bytes.data(), bytes.size(), true);
            // Lengths are in samples: at 44100 Hz the whole is about 88200, so half should give
            // about 44100, within 512 samples or 256 stereo frames.
            EXPECT_NEAR(static_cast<double>(record.samples.size()), kept * static_cast<double>(whole.samples.size()),
                        2 * blockFrames);
            // The whole sound is cut to the partial one's length, so the comparison covers the
            // beginning they share.
            whole.samples.resize(record.samples.size());
            // The floor is 40 dB and not exact equality, which leaves room for resampled values
            // near the cut, where the following samples are gone.
            EXPECT_GE(signalToErrorDb(whole.samples, record.samples), 40.0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FormatsAndRates, Decoding, ::testing::ValuesIn(decodeCases()), [](const auto& info) {
    std::string name =
        std::string(info.param.format.file) + "_" + std::to_string(static_cast<int>(info.param.engineRate));
    // GoogleTest accepts letters, digits and underscores in these names, and they must be unique.
    // "source-id3.mp3" at 48000 becomes "source_id3_mp3_48000"; the rate keeps a format's two
    // cases apart.
    for (char& c : name)
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

// ---- Data that is no sound ----

std::string randomBytes(std::size_t count) {
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 generator(7);
    std::string bytes(count, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator());
    return bytes;
}

// GoogleTest builds this anew for each test. The context is declared before the loader because
// members are initialised in that order and the loader is constructed from it.
class BadData : public ::testing::Test {
protected:
    FakeAudioFileContext context{44100.0f};
    AudioFileLoader loader{context, testKey};
    std::filesystem::path folder = soundFixtureFolder();
    ScratchFolder scratch;
};

TEST_F(BadData, FilesThatAreNoSoundAreIncorrectFormat) {
    const std::string wav = readBytes(folder / "source.wav");
    // The cases are an empty file, noise, and a real WAV cut to 63 bytes, one below the 64 a sound
    // needs, both plain and under the key.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {{"empty.wav", ""},
                 {"random.wav", randomBytes(4096)},
                 {"short.wav", wav.substr(0, 63)},
                 {"obfuscated-short.dat", obfuscate(wav.substr(0, 63), testKey)}};
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.name);
        writeBytes(scratch.path() / bad.name, bad.bytes);
        AudioFileRecord record;
        EXPECT_THROW(loader.loadInto(record, scratch.path() / bad.name, true), ex::IncorrectFormatException);
        // A refused load must leave no partial samples in the record.
        EXPECT_TRUE(record.samples.empty());
    }
    EXPECT_FALSE(loader.canDecodeFile(scratch.path() / "random.wav"));
    EXPECT_FALSE(loader.canDecodeFile(scratch.path() / "empty.wav"));
}

TEST_F(BadData, AStreamUnderSixtyFourBytesIsRefusedThoughItsSignatureProbes) {
    std::istringstream stream(readBytes(folder / "source.wav").substr(0, 63));
    const SoundDecoderSet decoders;
    // The signature is intact in 63 bytes, so probing says yes; the length is checked on loading.
    // A positive canLoad is therefore no promise that load succeeds.
    EXPECT_TRUE(decoders.canLoad(stream));
    AudioFileRecord record;
    try {
        decoders.load(record, stream);
        FAIL() << "a 63-byte stream decoded";
    } catch (const UnsupportedFormatEx& refused) {
        EXPECT_STREQ(refused.what(), "Unsupported file format");
    }
    // The decoder set throws UnsupportedFormatEx for this stream, while callers of the loader can
    // catch IncorrectFormatException.
    EXPECT_THROW(loader.decodeStreamInto(record, stream, true), ex::IncorrectFormatException);
}

TEST_F(BadData, AMissingFileIsNotFoundAndNamedInTheMessage) {
    AudioFileRecord record;
    const std::filesystem::path missing = scratch.path() / "missing.wav";
    try {
        loader.loadInto(record, missing, true);
        FAIL() << "a missing file loaded";
    } catch (const ex::FileNotFoundException& notFound) {
        const std::string message = notFound.what();
        // rfind with position 0 can match at the very start alone, so this tests for a prefix.
        EXPECT_EQ(message.rfind("class kestrane::exceptions::FileNotFoundException: ", 0), 0u) << message;
        EXPECT_NE(message.find(pathToUtf8(missing)), std::string::npos) << message;
        EXPECT_EQ(message.back(), '\n');
    }
    // A missing file throws here too; false is kept for files that exist but cannot be decoded,
    // such as the random bytes above.
    EXPECT_THROW(loader.canDecodeFile(missing), ex::FileNotFoundException);
}

// The header of a 16-bit PCM WAV whose data chunk declares `dataBytes`.
std::string pcmWavHeader(int channels, int rate, std::uint32_t dataBytes) {
    std::string header;
    // WAV fields are little-endian, so the low byte is appended first, whatever the host's byte
    // order.
    const auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            header += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    const auto u16 = [&](std::uint16_t v) {
        for (int i = 0; i < 2; ++i)
            header += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    header += "RIFF";
    // The RIFF size counts what follows its own 8 bytes: the other 36 of this 44-byte header, plus
    // the data.
    u32(dataBytes + 36);
    header += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(static_cast<std::uint16_t>(channels));
    u32(static_cast<std::uint32_t>(rate));
    // Bytes per second: 48000 Hz in stereo at 2 bytes a sample gives 192000. The next field is the
    // size of one frame, 4 bytes in that case.
    u32(static_cast<std::uint32_t>(rate * channels * 2));
    u16(static_cast<std::uint16_t>(channels * 2));
    u16(16);
    header += "data";
    u32(dataBytes);
    return header;
}

// What a refused load says.
std::string refusalOf(const AudioFileLoader& loader, const std::filesystem::path& path) {
    AudioFileRecord record;
    try {
        loader.loadInto(record, path, true);
        return "";
    } catch (const std::exception& refused) {
        // Any standard exception is turned into its message, so callers check the wording and not
        // the type; "" means the file loaded.
        return refused.what();
    }
}

// Rates no sound has are refused from the header, before the resampler is asked for room.
TEST_F(BadData, AbsurdSampleRatesAreRefusedBeforeResampling) {
    // 999 and 768001 lie one step outside the accepted range; the second loop shows that both ends
    // belong to it. At 1 Hz the 4800 frames would last 4800 seconds, or 211680000 samples at 44100
    // Hz.
    for (const int rate : {1, 4, 999, 768001, 2000000}) {
        SCOPED_TRACE(rate);
        writeBytes(scratch.path() / "rate.wav", makeFloatWav(1, rate, std::vector<float>(4800, 0.1f)));
        EXPECT_NE(refusalOf(loader, scratch.path() / "rate.wav").find("lies outside 1000 to 768000 Hz"),
                  std::string::npos);
    }
    for (const int rate : {1000, 768000}) {
        writeBytes(scratch.path() / "rate.wav", makeFloatWav(1, rate, std::vector<float>(4800, 0.1f)));
        EXPECT_EQ(refusalOf(loader, scratch.path() / "rate.wav"), "") << rate;
    }
}

// A sparse 1 GiB WAV (a valid header over 93 minutes of silence) is refused from the length its header
// declares, before its samples are read.
TEST_F(BadData, ASoundLongerThanOneSoundMayBeIsRefusedFromItsHeader) {
    const std::filesystem::path path = scratch.path() / "long.wav";
    // The 44 bytes taken off are the header's, so header and data together make exactly 1 GiB. At
    // 2 bytes each the data declares 536870890 samples, over ten times the limit.
    const std::uint32_t dataBytes = (1u << 30) - 44;
    writeBytes(path, pcmWavHeader(2, 48000, dataBytes));
    // Growing the file fills it with zeros, so the declared length is really there and the refusal
    // cannot come from a file that is too short.
    std::filesystem::resize_file(path, 1ull << 30);
    const std::string refusal = refusalOf(loader, path);
    EXPECT_NE(refusal.find("more than the limit of 50331648 samples for one sound"), std::string::npos) << refusal;
}

// A FIFO (or any file that is not a regular one) is refused at once: opening it would wait for a writer.
TEST_F(BadData, OnlyRegularFilesAreOpened) {
    const std::filesystem::path pipe = scratch.path() / "pipe.wav";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_NE(refusalOf(loader, pipe).find("is not a regular file"), std::string::npos);
    EXPECT_THROW(loader.canDecodeFile(pipe), ex::FileReadException);
    // The scratch folder itself serves as the path here: a directory is refused with the same
    // message as the pipe.
    EXPECT_NE(refusalOf(loader, scratch.path()).find("is not a regular file"), std::string::npos);
}

TEST_F(BadData, MemoryBlocksAreCheckedBeforeUse) {
    AudioFileRecord record;
    const char byte = 0;
    // Gives the text of the refusal, or "accepted". The end is begin plus size, and the checks
    // must come before any byte is read, since some of these addresses cannot be.
    const auto message = [&](const void* begin, std::size_t size) {
        try {
            loader.loadMemoryInto(record, begin, size, true);
        } catch (const std::invalid_argument& invalid) {
            return std::string(invalid.what());
        }
        return std::string("accepted");
    };
    EXPECT_EQ(message(nullptr, 0), "Argument 'begin' cannot be nulllptr");
    EXPECT_EQ(message(&byte, 0), "Argument 'end' should be past argument 'begin'");
    // This address lies 16 bytes below the top of the address space. Adding 16 wraps the end round
    // to null, and adding 32 wraps it to 16, which is before begin; the two expectations below
    // tell these cases apart.
    const auto* nearTop = reinterpret_cast<const void*>(std::uintptr_t(-16));
    EXPECT_EQ(message(nearTop, 16), "Argument 'end' cannot be nulllptr");
    EXPECT_EQ(message(nearTop, 32), "Argument 'end' should be past argument 'begin'");
}

// ---- Where files come from ----

// The loader asks the package with the path as it was given; the engine's package content finds the
// entry by the one rule for every file a voice names (voice_package_sounds_test).
TEST(PackageLookup, AFileThePackageHoldsIsDecodedFromItWithoutTouchingTheDisk) {
    const std::filesystem::path folder = soundFixtureFolder();
    FakeAudioFileContext context(44100.0f);
    // No such folder exists on disk, so a successful load must have come from the package. The
    // mixed separators check that the path reaches the context unchanged, as the fake looks it up
    // by its exact text.
    const std::string path = "/no/such/folder\\sounds/voice-sound.flac";
    context.package[path] = readBytes(folder / "source.flac");
    const AudioFileLoader loader(context);

    AudioFileRecord fromPackage, fromDisk;
    loader.loadInto(fromPackage, path, true);
    // The package has no entry for this path, so the same loader falls back to the disk.
    loader.loadInto(fromDisk, folder / "source.flac", true);
    EXPECT_EQ(fromPackage.samples, fromDisk.samples);
    EXPECT_TRUE(loader.canDecodeFile(path));
}

TEST(Resampling, IsSkippedWhenAskedOrWhenTheRatesAgree) {
    const std::filesystem::path folder = soundFixtureFolder();
    FakeAudioFileContext at48k(48000.0f);
    const AudioFileLoader loader(at48k);
    AudioFileRecord record;
    // With resampling declined, the record keeps the file's 44100 Hz although the engine runs at
    // 48000, and holds 2 * 44100 = 88200 samples.
    loader.loadInto(record, folder / "source.wav", false);
    EXPECT_EQ(record.sampleRate, 44100);
    EXPECT_EQ(record.samples.size(), 2 * sourceFrames);

    FakeAudioFileContext at44k(44100.0f);
    AudioFileRecord unchanged;
    // Resampling is asked for here, but the rates agree, so the samples must equal the untouched
    // ones exactly.
    AudioFileLoader(at44k).loadInto(unchanged, folder / "source.wav", true);
    EXPECT_EQ(unchanged.samples, record.samples);
}

}  // namespace sound_decoding_test

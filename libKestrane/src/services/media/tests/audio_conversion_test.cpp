/*
 * Runs AudioFileConverter on sound files made on the spot by sox and lame, and checks its report,
 * its output file and its log. Every test but the last builds a Conversion, whose constructor
 * starts the converter and then runs the event loop until a report is stored, so the checks after
 * it work on results already in. Unusable paths are reported while convert is still running,
 * whereas a success arrives later through the event loop. The last test drives the converter
 * directly, because it destroys it without waiting for a report.
 */
#include "MediaFixtures.hpp"
#include "kestrane/services/media/AudioFileConverter.hpp"
#include "kestrane/testing/DefaultLoggerLines.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>

namespace kestrane {
namespace audio_conversion_test {

using Result = IAudioFileConverter::ConversionResult;
using Info = IAudioFileConverter::ConversionInfo;
using mediatest::decode;
using mediatest::make;

struct Reports {
    std::vector<Info> infos;
};

// Starts a conversion on a fresh converter and returns what it reported, waiting for the worker's report.
struct Conversion {
    std::unique_ptr<AudioFileConverter> converter = std::make_unique<AudioFileConverter>();
    std::vector<Info> reports;
    // Tells a report made during the convert call from one that the event loop delivers later.
    bool reportedInsideConvert = false;

    Conversion(const std::filesystem::path& input, const std::filesystem::path& output) {
        kittest::qtApplication();
        // The converter is also the context object, so a signal emitted on another thread is
        // queued to the converter's own thread. The lambda then runs on the test's thread and
        // reports needs no lock. It captures this, so a Conversion must stay where it was
        // constructed.
        QObject::connect(converter.get(), &IAudioFileConverter::conversionFinished, converter.get(),
                         [this](const Info& info) { reports.push_back(info); });
        converter->convert(input, output);
        // Read before the test processes any events: a report that was queued cannot be in the
        // list yet, so a filled list means a direct call from within convert.
        reportedInsideConvert = !reports.empty();
        EXPECT_TRUE(kittest::processEventsUntil([this] { return !reports.empty(); }));
    }
    // Needs at least one report, since front() on an empty vector is undefined; a wait that runs
    // out records a failure but does not stop the test.
    const Info& info() const { return reports.front(); }
};

class AudioConversion : public ::testing::Test {
protected:
    ScratchFolder folder;
    std::filesystem::path file(const std::string& name) const { return folder.path() / name; }
};

struct SourceCase {
    const char* name;
    // The order is fixed, because the test reads the rate back from index 1 and the channel count
    // from index 3: {"-r", "44100", "-c", "2"} gives 44100 and 2.
    std::vector<std::string> soxOptions;  // rate, channels, bits
    double seconds;
    bool throughLame;
    // Names the input only; "flac-named-wav" puts FLAC data behind a .wav name, so a converter
    // going by the extension would fail that case.
    const char* extension;
};

// Every import format, recognised by content, comes back at the source's rate, channels and length.
TEST_F(AudioConversion, EveryImportFormatBecomesOggVorbisOfTheSameRateChannelsAndLength) {
    const std::vector<SourceCase> cases = {
        {"wav-stereo-44k", {"-r", "44100", "-c", "2", "-b", "16"}, 1.5, false, "wav"},
        {"wav-mono-float-48k", {"-r", "48000", "-c", "1", "-b", "32", "-e", "floating-point"}, 0.7, false, "wav"},
        {"flac-mono-48k", {"-r", "48000", "-c", "1", "-b", "24"}, 1.2, false, "flac"},
        {"ogg-stereo-22k", {"-r", "22050", "-c", "2"}, 2.0, false, "ogg"},
        {"mp3-stereo-44k", {"-r", "44100", "-c", "2", "-b", "16"}, 1.5, true, "mp3"},
        {"flac-named-wav", {"-r", "32000", "-c", "2", "-b", "16", "-t", "flac"}, 1.0, false, "wav"},
    };
    for (const auto& source : cases) {
        SCOPED_TRACE(source.name);
        const auto input = file(std::string(source.name) + "." + source.extension);
        // With lame there are two files: sox writes mp3-stereo-44k.wav and lame turns it into
        // mp3-stereo-44k.mp3, which is the input. Otherwise sox writes the input itself.
        const auto made = source.throughLame ? file(std::string(source.name) + ".wav") : input;
        std::vector<std::string> sox = {"sox", "-n"};
        sox.insert(sox.end(), source.soxOptions.begin(), source.soxOptions.end());
        sox.insert(sox.end(), {made.string(), "synth", std::to_string(source.seconds), "sine", "300-900"});
        make(sox);
        if (source.throughLame)
            make({"lame", "--quiet", "-b", "128", made.string(), input.string()});
        const auto rate = std::stoi(source.soxOptions[1]);
        const auto channels = std::stoi(source.soxOptions[3]);

        const auto output = file(std::string(source.name) + "-out.ogg");
        Conversion conversion(input, output);
        ASSERT_EQ(conversion.reports.size(), 1u);
        const auto& info = conversion.info();
        ASSERT_EQ(info.result, Result::noError);
        // A success has to come through the event loop, after convert has returned.
        EXPECT_FALSE(conversion.reportedInsideConvert);
        EXPECT_EQ(info.inputFile, input);
        EXPECT_EQ(info.outputFile, output);
        EXPECT_EQ(info.checksum, mediatest::sha256sum(output));
        // MP3's encoder delay and padding are within one of its frames.
        const double tolerance = source.throughLame ? 1152.0 / rate : 1.0 / rate;
        // For the MP3 case the allowance is 1152 / 44100, about 0.026 s. The other cases get a
        // single sample frame, which is about 0.00002 s at 48000 Hz.
        EXPECT_NEAR(info.duration, source.seconds, tolerance);

        const auto decoded = decode(output);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->format, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
        EXPECT_EQ(decoded->rate, rate);
        EXPECT_EQ(decoded->channels, channels);
        // Checks the sound itself as well as the reported duration: 1.2 s at 48000 Hz has to
        // decode to 57600 frames, give or take one.
        EXPECT_NEAR(static_cast<double>(decoded->frames) / rate, source.seconds, tolerance);
        // The output name with ".part" added must not be left behind once the conversion has
        // succeeded.
        EXPECT_FALSE(std::filesystem::exists(output.string() + ".part"));
    }
}

// Paths that cannot be used are reported before convert returns, with both paths as given.
TEST_F(AudioConversion, UnusablePathsAreReportedAtOnce) {
    // A real, convertible tone, so that the cases with a bad output path can fail for that reason
    // alone.
    make({"sox", "-n", "-r", "8000", "-c", "1", file("tone.wav").string(), "synth", "0.2", "sine", "440"});
    // Appending an empty path leaves a trailing separator, so the folder cases name a path without
    // a file name. The empty braces give an empty path.
    const struct {
        const char* name;
        std::filesystem::path input;
        std::filesystem::path output;
        Result expected;
    } cases[] = {
        {"empty input", {}, file("out.ogg"), Result::inputFileNotFound},
        {"missing input", file("missing.wav"), file("out.ogg"), Result::inputFileNotFound},
        {"input ending in a separator", folder.path() / "", file("out.ogg"), Result::inputFileNotFound},
        {"empty output", file("tone.wav"), {}, Result::outputFileNotSet},
        {"output ending in a separator", file("tone.wav"), folder.path() / "", Result::outputFileNotSet},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Conversion conversion(c.input, c.output);
        ASSERT_EQ(conversion.reports.size(), 1u);
        EXPECT_TRUE(conversion.reportedInsideConvert);
        EXPECT_EQ(conversion.info().result, c.expected);
        EXPECT_EQ(conversion.info().inputFile, c.input);
        EXPECT_EQ(conversion.info().outputFile, c.output);
        EXPECT_EQ(conversion.info().duration, 0.0);
        EXPECT_TRUE(conversion.info().checksum.empty());
    }
}

// Sources the converter refuses write nothing; the 480-second limit is inclusive.
TEST_F(AudioConversion, RefusedSourcesWriteNothing) {
    // Takes the length as sox reads it: "0.2" is seconds, while a trailing "s" as in "3840001s"
    // counts samples. At 8000 Hz that is 480.000125 s, one sample past the limit.
    const auto tone = [&](const std::string& name, const std::string& length, const std::string& channels) {
        // The rate given before "-n" is the synthesiser's, so that lengths in samples are exact.
        make({"sox", "-r", "8000", "-n", "-c", channels, "-b", "16", file(name).string(), "synth", length, "sine",
              "440"});
        return file(name);
    };
    // sox makes a source of no frames only by cutting one ("synth 0" lasts forever).
    const auto trimmedToNothing = [&](const std::filesystem::path& source) {
        make({"sox", source.string(), file("empty.wav").string(), "trim", "0", "0s"});
        return file("empty.wav");
    };
    std::filesystem::create_directories(file("a-folder.wav"));
    mediatest::writeText(file("text.mp3"), "this is no sound at all\n");
    // The tone and trimmedToNothing calls run while the table is being built, so the inputs exist
    // before the first conversion starts.
    const struct {
        const char* name;
        std::filesystem::path input;
        Result expected;
    } cases[] = {
        {"a folder", file("a-folder.wav"), Result::formatNotSupported},
        {"text named mp3", file("text.mp3"), Result::formatNotSupported},
        {"a format outside the four (AIFF)", tone("tone.aiff", "0.2", "1"), Result::formatNotSupported},
        {"more channels than the limit", tone("nine.wav", "0.1", "9"), Result::formatNotSupported},
        {"no frames", trimmedToNothing(tone("short.wav", "0.1", "1")), Result::audioFileEmpty},
        {"one frame over 480 s", tone("long.wav", "3840001s", "1"), Result::audioFileTooLong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one output name, so a file left by one of them would also fail the cases
        // after it.
        const auto output = file("refused.ogg");
        Conversion conversion(c.input, output);
        ASSERT_EQ(conversion.reports.size(), 1u);
        EXPECT_EQ(conversion.info().result, c.expected);
        EXPECT_EQ(conversion.info().duration, 0.0);
        EXPECT_FALSE(std::filesystem::exists(output));
    }
}

// The counterpart of the "one frame over 480 s" case: 3840000 samples at 8000 Hz are exactly 480 s
// and must still pass. The two tests together pin the limit to the sample.
TEST_F(AudioConversion, ExactlyFourHundredEightySecondsIsConverted) {
    const auto input = file("limit.wav");
    make({"sox", "-r", "8000", "-n", "-c", "1", "-b", "16", input.string(), "synth", "3840000s", "sine", "440"});
    Conversion conversion(input, file("limit.ogg"));
    ASSERT_EQ(conversion.info().result, Result::noError);
    EXPECT_DOUBLE_EQ(conversion.info().duration, 480.0);
}

TEST_F(AudioConversion, MissingOutputFolderIsAnErrorNamingTheFolder) {
    const auto input = file("tone.wav");
    make({"sox", "-n", "-r", "8000", "-c", "1", input.string(), "synth", "0.2", "sine", "440"});
    // Has to exist before the conversion starts, or the error line would be logged before anything
    // collects it.
    testing::DefaultLoggerLines log(spdlog::level::err);
    Conversion conversion(input, folder.path() / "absent" / "out.ogg");
    EXPECT_EQ(conversion.info().result, Result::unknownError);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    // The line is compared whole, level included. It names the missing parent folder rather than
    // the output file, with forward slashes because of generic_string.
    EXPECT_EQ(lines[0], "error|Error while converting audio file: folder doesn't exist: '" +
                            (folder.path() / "absent").generic_string() + "'");
}

// A source cut short is an error, not a shorter sound passed off as whole; the partial file goes and an
// earlier file at the output stays.
TEST_F(AudioConversion, TruncatedSourceIsAnErrorAndKeepsTheEarlierOutput) {
    const auto whole = file("whole.flac");
    // Noise hardly compresses, so the bytes spread evenly over the four seconds and half the file
    // holds about half the sound. The FLAC header at the start survives the cut and still
    // announces the full length.
    make({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", whole.string(), "synth", "4", "whitenoise"});
    const auto bytes = mediatest::readText(whole);
    const auto input = file("cut.flac");
    mediatest::writeText(input, bytes.substr(0, bytes.size() / 2));
    const auto output = file("earlier.ogg");
    // Stands in the way of the new output; the check below passes only if the failed conversion
    // leaves these bytes untouched.
    mediatest::writeText(output, "an earlier import");

    Conversion conversion(input, output);
    EXPECT_EQ(conversion.info().result, Result::unknownError);
    EXPECT_EQ(conversion.info().duration, 0.0);
    EXPECT_EQ(mediatest::readText(output), "an earlier import");
    EXPECT_FALSE(std::filesystem::exists(output.string() + ".part"));
}

TEST_F(AudioConversion, TagsOfTheSourceAreNotCarriedOver) {
    const auto input = file("tagged.ogg");
    make({"sox", "-n", "--comment", "TITLE=A tagged tone", "-r", "22050", "-c", "1", input.string(), "synth", "0.5",
          "sine", "440"});
    // Proves that the source does carry a title; without this the last check would also pass for a
    // tone that never had one.
    ASSERT_TRUE(decode(input)->hasTitle);
    Conversion conversion(input, file("untagged.ogg"));
    ASSERT_EQ(conversion.info().result, Result::noError);
    EXPECT_FALSE(decode(file("untagged.ogg"))->hasTitle);
}

// The conversion's thread ends however the converter is dropped: by its report or by its destruction.
TEST_F(AudioConversion, DestroyingABusyConverterWaitsForItsConversion) {
    const auto input = file("tone.wav");
    // Five seconds of stereo at 48000 Hz, 240000 frames, give the conversion some work to be busy
    // with when the converter is destroyed.
    make({"sox", "-n", "-r", "48000", "-c", "2", input.string(), "synth", "5", "sine", "440"});
    kittest::qtApplication();
    auto converter = std::make_unique<AudioFileConverter>();
    converter->convert(input, file("busy.ogg"));
    // No events are processed between convert and this reset, so the destructor alone has to see
    // the conversion through. If it returned early, the file opened next could be missing or
    // incomplete.
    converter.reset();
    EXPECT_TRUE(decode(file("busy.ogg")).has_value());
}

}  // namespace audio_conversion_test
}  // namespace kestrane

/*
 * Checks that writeFloatWav either replaces a recording completely or throws FileWriteException
 * and leaves the earlier contents alone. The tests work in scratch folders and write the same 1000
 * samples, 4000 bytes of data, through pieces. Several of them count the folder's entries
 * afterwards, which shows whether a temporary file was left behind.
 */
#include "WavFileInspection.hpp"
#include "kestrane/core/Exceptions.hpp"
#include "kestrane/recording/FloatWavWriter.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <sys/resource.h>
#include <sys/stat.h>

namespace float_wav_writer_test {

using kestrane::core::writeFloatWav;
using kestrane::exceptions::FileWriteException;

const std::vector<float> samples(1000, 0.25f);
// Only a view of samples, which must therefore be defined first and outlive it.
const std::vector<std::span<const float>> pieces{std::span<const float>(samples)};

void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string readText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

std::size_t entriesIn(const std::filesystem::path& folder) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(FloatWavWriter, InvalidFormatsAreRefusedAndTheOldFileKept) {
    struct Case {
        float rate;
        std::uint16_t channels;
    };
    // The byte rate is rate times channels times 4 and must fit 32 bits, at most 4294967295: 4.0e9
    // Hz in mono needs 1.6e10, and 6.0e8 Hz in stereo needs 4.8e9.
    const Case cases[] = {
        {44100.0f, 0},
        {0.0f, 1},
        {std::numeric_limits<float>::quiet_NaN(), 1},
        {-44100.0f, 2},
        {std::numeric_limits<float>::infinity(), 1},
        {1.0e12f, 1},
        {4.0e9f, 1},  // fits the rate field, not the byte rate
        {6.0e8f, 2},
    };
    ScratchFolder folder;
    const std::string path = folder.file("take.wav");
    for (const Case& test : cases) {
        // Written anew for each case, so a file damaged by one case can't affect the next.
        writeText(path, "earlier recording");
        EXPECT_THROW(writeFloatWav(path, test.rate, test.channels, pieces), FileWriteException)
            << test.rate << " Hz, " << test.channels << " channels";
        EXPECT_EQ(readText(path), "earlier recording");
    }
    EXPECT_EQ(entriesIn(folder.path()), 1u);
}

TEST(FloatWavWriter, ReplacesAnExistingRecordingWhole) {
    ScratchFolder folder;
    const std::string path = folder.file("take.wav");
    // Longer than the new file, so overwriting in place without truncating would leave a tail of x
    // and a wrong size.
    writeText(path, std::string(10000, 'x'));
    writeFloatWav(path, 48000.0f, 1, pieces);
    const WavFileBytes file = WavFileBytes::read(path);
    EXPECT_EQ(file.bytes.size(), kestrane::core::floatWavHeaderSize + 4000);
    EXPECT_EQ(file.samples(), samples);
    EXPECT_EQ(entriesIn(folder.path()), 1u);
}

// A save that fails part way (here at a file size limit) leaves the earlier recording as it was.
TEST(FloatWavWriter, FailedSaveKeepsTheEarlierRecording) {
    ScratchFolder folder;
    const std::string path = folder.file("take.wav");
    writeText(path, "earlier recording");

    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Passing the limit raises SIGXFSZ, which by default ends the process; when it is ignored, the
    // write fails with an error the writer can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard limit stays as it was, so the soft one can be
    // raised again afterwards.
    rlimit small = previous;
    // Well below the header plus 4000 bytes of samples, so the save can't complete.
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_THROW(writeFloatWav(path, 48000.0f, 1, pieces), FileWriteException);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    // Limit and handler are put back before the checks below, as both apply to the whole test
    // process.
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(readText(path), "earlier recording");
    EXPECT_EQ(entriesIn(folder.path()), 1u);  // no partial file left behind
}

// A name the file system accepts is a name a save accepts: the temporary file beside it must fit too.
TEST(FloatWavWriter, SavesUnderTheLongestNameTheFileSystemAllows) {
    ScratchFolder folder;
    // Where names may have 255 bytes, a temporary name made by appending a suffix would be too
    // long at 255, and at 251 with a suffix of more than four bytes.
    for (const std::size_t length : {std::size_t{251}, std::size_t{255}}) {
        const std::string path = folder.file(std::string(length - 4, 'r') + ".wav");
        writeFloatWav(path, 48000.0f, 1, pieces);
        EXPECT_EQ(WavFileBytes::read(path).samples(), samples) << length << " bytes";
    }
    EXPECT_EQ(entriesIn(folder.path()), 2u);
}

// An existing recording replaced by a save keeps the permission bits its owner gave it.
TEST(FloatWavWriter, ReplacedRecordingKeepsItsMode) {
    ScratchFolder folder;
    const std::string path = folder.file("private.wav");
    // chmod ignores the umask, but creating a file does not: under a umask of 022 a new file asked
    // for with 0666 gets 0644, so that case shows whether the mode is really carried over.
    for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0666}}) {
        writeText(path, "earlier recording");
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        writeFloatWav(path, 48000.0f, 1, pieces);
        struct stat status {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        // The mask drops the file type bits that st_mode also holds.
        EXPECT_EQ(status.st_mode & 07777, mode);
        EXPECT_EQ(WavFileBytes::read(path).samples(), samples);
    }
}

// A save over a symbolic link replaces the file the link points to and leaves the link; a link that
// points nowhere is refused without creating anything.
TEST(FloatWavWriter, SaveFollowsASymbolicLink) {
    ScratchFolder folder;
    // The target has a folder of its own, so the count below shows whether anything was left
    // beside the real file rather than beside the link.
    const std::filesystem::path target = folder.path() / "takes" / "real.wav";
    std::filesystem::create_directories(target.parent_path());
    writeText(target.string(), "earlier recording");
    const std::string link = folder.file("latest.wav");
    std::filesystem::create_symlink(target, link);
    writeFloatWav(link, 48000.0f, 1, pieces);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(WavFileBytes::read(target.string()).samples(), samples);
    EXPECT_EQ(entriesIn(target.parent_path()), 1u);

    const std::string dangling = folder.file("dangling.wav");
    std::filesystem::create_symlink(folder.path() / "missing.wav", dangling);
    EXPECT_THROW(writeFloatWav(dangling, 48000.0f, 1, pieces), FileWriteException);
    // is_symlink looks at the link itself, whereas exists on the target would tell whether the
    // save had created it.
    EXPECT_TRUE(std::filesystem::is_symlink(dangling));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "missing.wav"));
}

}  // namespace float_wav_writer_test

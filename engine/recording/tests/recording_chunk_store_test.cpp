/*
 * Feeds blocks into a RecordingChunkStore, saves them and compares the files with the input sample
 * by sample. Low sample rates keep chunks small, as a chunk holds ten seconds: 100 Hz gives 1000
 * values. That makes chunk boundaries, saves in mid-recording, clears and the chunk limit cheap to
 * reach. The files are read back as raw bytes, and in some tests also through libsndfile and soxi,
 * so that the header is judged by independent readers too.
 */
#include "WavFileInspection.hpp"
#include "kestrane/core/Exceptions.hpp"
#include "kestrane/recording/RecordingChunkStore.hpp"
#include "kestrane/testing/EngineLogCapture.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <numeric>
#include <sndfile.h>

namespace recording_chunk_store_test {

using kestrane::core::RecordingChunkStore;
using kestrane::exceptions::FileWriteException;

// Neighbouring values differ by one, so a lost, repeated or misplaced sample shows up in a
// comparison. Whole numbers of this size are exact in a float, which allows comparing with ==.
std::vector<float> ramp(std::size_t count, float start = 0.0f) {
    std::vector<float> values(count);
    std::iota(values.begin(), values.end(), start);
    return values;
}

// Records in mono, as right is null. The last block is shorter when the size is no multiple of
// block: 2500 values in blocks of 300 end with one of 100.
void appendInBlocks(RecordingChunkStore& store, const std::vector<float>& values, std::size_t block) {
    for (std::size_t done = 0; done < values.size(); done += block) {
        store.append(values.data() + done, nullptr, std::min(block, values.size() - done));
    }
}

// Returns what the command prints to standard output, line ends included. If the pipe can't be
// opened or the command prints nothing, the result is empty and the comparison with the expected
// text fails.
std::string runCommand(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    std::array<char, 256> buffer{};
    while (pipe && std::fgets(buffer.data(), buffer.size(), pipe)) {
        output += buffer.data();
    }
    if (pipe) {
        ::pclose(pipe);
    }
    return output;
}

TEST(RecordingChunkStore, OneSecondOfMonoReadsBackEverywhere) {
    ScratchFolder folder;
    RecordingChunkStore store(44100.0f);
    std::vector<float> signal(44100);
    for (std::size_t i = 0; i < signal.size(); ++i) {
        // A sawtooth from -0.5 to just under 0.5 that repeats after 200 samples.
        signal[i] = static_cast<float>(i % 200) / 200.0f - 0.5f;
    }
    appendInBlocks(store, signal, 256);
    const std::string path = folder.file("mono.wav");
    store.writeWav(path, 44100.0f);

    const WavFileBytes file = WavFileBytes::read(path);
    ASSERT_EQ(file.bytes.size(), 58u + 176400u);
    EXPECT_EQ(file.text(0), "RIFF");
    // The RIFF size leaves out its own field and the tag before it: 58 + 176400 - 8 = 176450.
    EXPECT_EQ(file.u32(4), 176400u + 50u);
    EXPECT_EQ(file.text(8), "WAVE");
    EXPECT_EQ(file.text(12), "fmt ");
    EXPECT_EQ(file.u32(16), 18u);
    // Format 3 is IEEE float, which matches the 32 bits per sample below.
    EXPECT_EQ(file.u16(20), 3u);
    EXPECT_EQ(file.u16(22), 1u);
    EXPECT_EQ(file.u32(24), 44100u);
    // Bytes per second: 44100 frames of one 4-byte sample.
    EXPECT_EQ(file.u32(28), 176400u);
    EXPECT_EQ(file.u16(32), 4u);
    EXPECT_EQ(file.u16(34), 32u);
    EXPECT_EQ(file.u16(36), 0u);  // cbSize
    EXPECT_EQ(file.text(38), "fact");
    EXPECT_EQ(file.u32(42), 4u);
    // The fact chunk counts sample frames, not bytes.
    EXPECT_EQ(file.u32(46), 44100u);
    EXPECT_EQ(file.text(50), "data");
    EXPECT_EQ(file.u32(54), 176400u);
    EXPECT_EQ(file.samples(), signal);

    SF_INFO info{};
    SNDFILE* sound = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(sound, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.frames, 44100);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    std::vector<float> readBack(44100);
    EXPECT_EQ(sf_readf_float(sound, readBack.data(), 44100), 44100);
    sf_close(sound);
    EXPECT_EQ(readBack, signal);

    // These checks need soxi on the path; each answer ends with a line break.
    EXPECT_EQ(runCommand("soxi -r '" + path + "'"), "44100\n");
    EXPECT_EQ(runCommand("soxi -c '" + path + "'"), "1\n");
    EXPECT_EQ(runCommand("soxi -s '" + path + "'"), "44100\n");
}

TEST(RecordingChunkStore, StereoIsInterleavedWithItsOwnHeader) {
    ScratchFolder folder;
    RecordingChunkStore store(44100.0f);
    const std::vector<float> left = ramp(256);
    const std::vector<float> right = ramp(256, 1000.0f);
    store.append(left.data(), right.data(), 256);
    store.append(left.data(), right.data(), 256);
    const std::string path = folder.file("stereo.wav");
    store.writeWav(path, 44100.0f);

    const WavFileBytes file = WavFileBytes::read(path);
    EXPECT_EQ(file.u16(22), 2u);
    // 44100 frames of two 4-byte samples; the frame size in the next field is 8 for the same
    // reason.
    EXPECT_EQ(file.u32(28), 352800u);
    EXPECT_EQ(file.u16(32), 8u);
    // Two blocks of 256 frames. The frame count stays 512 although the file holds 1024 values.
    EXPECT_EQ(file.u32(46), 512u);
    const std::vector<float> samples = file.samples();
    ASSERT_EQ(samples.size(), 1024u);
    EXPECT_EQ(samples[0], 0.0f);
    EXPECT_EQ(samples[1], 1000.0f);
    EXPECT_EQ(samples[2], 1.0f);
    // The first block fills values 0 to 511, so 513 is the right side of the second block's first
    // frame.
    EXPECT_EQ(samples[513], 1000.0f);

    SF_INFO info{};
    SNDFILE* sound = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.frames, 512);
    sf_close(sound);
}

TEST(RecordingChunkStore, NothingRecordedGivesTheBareHeader) {
    ScratchFolder folder;
    RecordingChunkStore store(48000.0f);
    store.writeWav(folder.file("empty.wav"), 48000.0f);
    const WavFileBytes file = WavFileBytes::read(folder.file("empty.wav"));
    // A save with no audio still writes a complete header, with data size and frame count both 0.
    ASSERT_EQ(file.bytes.size(), 58u);
    EXPECT_EQ(file.u32(54), 0u);
    EXPECT_EQ(file.u32(46), 0u);
    EXPECT_EQ(file.u32(24), 48000u);
}

TEST(RecordingChunkStore, RecordingAcrossChunksKeepsOrder) {
    ScratchFolder folder;
    RecordingChunkStore store(100.0f);  // chunks of 1000 samples
    const std::vector<float> values = ramp(2500);
    // The fourth block covers values 900 to 1199, so 100 go into the first chunk and 200 into the
    // second. The third chunk ends half full, and its unused part must not reach the file.
    appendInBlocks(store, values, 300);
    store.writeWav(folder.file("a.wav"), 100.0f);
    EXPECT_EQ(WavFileBytes::read(folder.file("a.wav")).samples(), values);
}

TEST(RecordingChunkStore, SavesDuringRecordingDoNotLoseEarlierAudio) {
    ScratchFolder folder;
    RecordingChunkStore store(100.0f);
    const std::vector<float> values = ramp(5000);
    std::size_t done = 0;
    int save = 0;
    // The stops cover different positions in chunks of 1000: 700 saves a chunk that recording then
    // goes on filling, 1900 lies in the second one, and 2000 ends exactly on a boundary, where the
    // next chunk is not yet started.
    for (const std::size_t until : {700, 1900, 2000, 3100, 5000}) {
        appendInBlocks(store, std::vector<float>(values.begin() + done, values.begin() + until), 128);
        done = until;
        const std::string path = folder.file("save" + std::to_string(save++) + ".wav");
        store.writeWav(path, 100.0f);
        const WavFileBytes file = WavFileBytes::read(path);
        EXPECT_EQ(file.u32(54), until * 4) << until;
        EXPECT_EQ(file.samples(), std::vector<float>(values.begin(), values.begin() + until)) << until;
    }
    // Saving again without new audio gives the same file.
    store.writeWav(folder.file("again.wav"), 100.0f);
    EXPECT_EQ(WavFileBytes::read(folder.file("again.wav")).samples(), values);
}

TEST(RecordingChunkStore, ClearStartsAfresh) {
    ScratchFolder folder;
    RecordingChunkStore store(100.0f);
    appendInBlocks(store, ramp(1500), 256);
    store.writeWav(folder.file("before.wav"), 100.0f);
    store.clear();
    store.writeWav(folder.file("cleared.wav"), 100.0f);
    // Saved before any new block arrives, so the sample count of the old recording must not lead
    // to any data.
    EXPECT_EQ(WavFileBytes::read(folder.file("cleared.wav")).bytes.size(), 58u);
    const std::vector<float> fresh = ramp(1200, 7.0f);
    appendInBlocks(store, fresh, 256);
    // This time no save came between, so the chunks to be dropped are still in the writer's list.
    // If they survived, the file would hold the signal twice.
    store.clear();
    appendInBlocks(store, fresh, 256);
    store.writeWav(folder.file("after.wav"), 100.0f);
    EXPECT_EQ(WavFileBytes::read(folder.file("after.wav")).samples(), fresh);
}

TEST(RecordingChunkStore, StopsAtTheChunkLimit) {
    ScratchFolder folder;
    RecordingChunkStore store(10.0f);  // chunks of 100 samples, at most 36000 samples
    // 100 values more than the store can hold.
    const std::vector<float> values = ramp(36100);
    std::size_t accepted = 0;
    bool recording = true;
    for (std::size_t done = 0; done < values.size() && recording; done += 256) {
        recording = store.append(values.data() + done, nullptr, std::min<std::size_t>(256, values.size() - done));
        // Keeps the start of the last block offered, not the number of samples stored.
        accepted = done;
    }
    EXPECT_FALSE(recording);
    // 140 blocks of 256 make 35840. The next block finds room for 160 values, which fills the
    // store to 36000, and append returns false for the rest.
    EXPECT_EQ(accepted, 35840u);  // the block that reached the limit
    store.writeWav(folder.file("full.wav"), 10.0f);
    // The part of the refused block that still fitted is in the file.
    EXPECT_EQ(WavFileBytes::read(folder.file("full.wav")).samples(), ramp(36000));
}

// The first block fixes the channel count until the next clear; blocks of the other count are converted.
TEST(RecordingChunkStore, OneChannelCountPerRecording) {
    ScratchFolder folder;
    const std::vector<float> left{1.0f, 2.0f};
    const std::vector<float> right{3.0f, 6.0f};
    struct Case {
        bool stereoFirst;
        std::uint16_t channels;
        std::vector<float> samples;
    };
    const Case cases[] = {
        {false, 1, {1.0f, 2.0f, 2.0f, 4.0f}},                         // mono, then stereo averaged
        {true, 2, {1.0f, 3.0f, 2.0f, 6.0f, 1.0f, 1.0f, 2.0f, 2.0f}},  // stereo, then mono on both sides
    };
    for (const Case& test : cases) {
        RecordingChunkStore store(100.0f);
        // The same two frames are offered once in each form, in the order the case asks for.
        for (const bool stereo : {test.stereoFirst, !test.stereoFirst}) {
            store.append(left.data(), stereo ? right.data() : nullptr, 2);
        }
        const std::string path = folder.file("mixed.wav");
        store.writeWav(path, 100.0f);
        const WavFileBytes file = WavFileBytes::read(path);
        EXPECT_EQ(file.u16(22), test.channels);
        EXPECT_EQ(file.samples(), test.samples);

        store.clear();  // a new recording takes the count of its own first block
        // The opposite form to the one that opened the first recording.
        store.append(left.data(), test.stereoFirst ? nullptr : right.data(), 2);
        store.writeWav(path, 100.0f);
        // 3 minus the count turns 1 into 2 and 2 into 1.
        EXPECT_EQ(WavFileBytes::read(path).u16(22), 3 - test.channels);
    }
}

TEST(RecordingChunkStore, WriteFailuresThrow) {
    RecordingChunkStore store(100.0f);
    appendInBlocks(store, ramp(3000), 256);
    // On Linux this device can be opened, but writes to it fail as if the disk were full, so the
    // error arises after opening.
    EXPECT_THROW(store.writeWav("/dev/full", 100.0f), FileWriteException);

    EngineLogCapture log;
    // Here the folder does not exist, so opening already fails. The message must end with the
    // path, and the log must hold exactly one line naming it.
    const std::string missing = "/nonexistent-folder/x.wav";
    try {
        store.writeWav(missing, 100.0f);
        FAIL() << "no exception";
    } catch (const FileWriteException& error) {
        EXPECT_TRUE(std::string(error.what()).ends_with(missing)) << error.what();
    }
    EXPECT_EQ(log.lines(), std::vector<std::string>{"couldn't open wav file [" + missing + "]"});
}

}  // namespace recording_chunk_store_test

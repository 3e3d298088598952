/*
 * Drives the kstr functions the way a host would and checks both their result codes and the
 * samples they leave in the caller's buffers. Each test finds an initialised engine, and the tests
 * that shut it down start it again before going on. Expected audio comes from generating the same
 * input a second time and scaling it, so most comparisons are exact rather than within a
 * tolerance. State set by one call, such as an enabled gain or a loaded voice, stays in the engine
 * and shapes the later calls of the same test. The last part saves recordings onto targets that
 * are not regular files, with a time limit because such a save could block.
 */
#include "KstrSession.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <numeric>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kstr_controls_test {

// A spectral chain changes every block it runs; bypass and the voice-changer gain show on its output.
constexpr const char* spectralVoice = R"({"voice": {
  "parameters": {"items": [
    {"type": "FAudioParameter", "attributes": {"ID": "Size", "input": 512, "min": 8, "max": 2048, "exposed": 1}}
  ]},
  "graph": {"items": [{"type": "FAudioNodeTubeFFT", "attributes": {"ID": "spectral", "fftSize": "@Size"}}]}
}})";

// A sine of amplitude 0.5 that advances 0.05 radians a sample, so about 126 samples a period. It
// depends on the index alone: after a buffer has been processed in place, calling this again with
// the same length gives back the untouched input.
std::vector<float> ramp(std::size_t frames) {
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        samples[i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
    }
    return samples;
}

// Takes its samples by value, so the caller's vector stays usable as the reference. One float
// multiplication per sample is what the exact comparisons expect of the engine's gains; a gain of
// -1 flips the sign.
std::vector<float> scaled(std::vector<float> samples, float gain) {
    for (float& s : samples) {
        s *= gain;
    }
    return samples;
}

using KstrControls = KstrSession;

// The result tells the possible mistakes apart: the input gain applied once gives 0.5, applied
// twice 0.25, and with the voice-changer gain on top 0.05. The spectral voice is loaded so that a
// bypass that failed would alter the samples as well.
TEST_F(KstrControls, InputGainScalesBothChannelsOnceAndBypassLeavesTheVoiceAlone) {
    ASSERT_EQ(kstrLoadVoice("spectral", spectralVoice, ""), 0);
    ASSERT_EQ(kstrSetBypass(true), 0);
    ASSERT_EQ(kstrEnableInputVolumeGain(true), 0);
    ASSERT_EQ(kstrSetInputVolumeGain(0.5f), 0);
    ASSERT_EQ(kstrEnableVoiceChangerVolumeGain(true), 0);
    ASSERT_EQ(kstrSetVoiceChangerVolumeGain(0.1f), 0);  // skipped with the graph
    std::vector<float> left = ramp(1000);
    // The right channel is the left one negated, so swapped channels or one channel copied to both
    // would fail the comparison.
    std::vector<float> right = scaled(ramp(1000), -1.0f);
    ASSERT_EQ(kstrProcessStereoBuffer(left.data(), right.data(), 1000), 0);
    EXPECT_EQ(left, scaled(ramp(1000), 0.5f));
    EXPECT_EQ(right, scaled(ramp(1000), -0.5f));
    bool bypassed = false;
    ASSERT_EQ(kstrGetBypass(&bypassed), 0);
    EXPECT_TRUE(bypassed);
}

// The same input runs twice, first without and then with the voice-changer gain, and the second
// output must be exactly a quarter of the first.
TEST_F(KstrControls, VoiceChangerGainFollowsTheGraphAndMuteSilencesEverything) {
    ASSERT_EQ(kstrLoadVoice("spectral", spectralVoice, ""), 0);
    std::vector<float> plain = ramp(4096);
    ASSERT_EQ(kstrProcessMonoBuffer(plain.data(), 4096), 0);
    // A new engine for the second run: the spectral chain must begin from the same state both
    // times, or the outputs would differ by more than the gain.
    ASSERT_EQ(kstrDeinit(), 0);
    ASSERT_EQ(kstrInit(), 0);
    ASSERT_EQ(kstrLoadVoice("spectral", spectralVoice, ""), 0);
    ASSERT_EQ(kstrEnableVoiceChangerVolumeGain(true), 0);
    ASSERT_EQ(kstrSetVoiceChangerVolumeGain(0.25f), 0);
    std::vector<float> quieter = ramp(4096);
    ASSERT_EQ(kstrProcessMonoBuffer(quieter.data(), 4096), 0);
    EXPECT_EQ(quieter, scaled(plain, 0.25f));
    // Shows that the voice really altered the input; otherwise the comparison above would hold for
    // a gain on unprocessed samples too.
    EXPECT_NE(plain, ramp(4096));

    // The block before was not silent, so exact zeros here also mean that nothing the spectral
    // chain still holds from it comes out.
    ASSERT_EQ(kstrSetMuteMic(true), 0);
    std::vector<float> muted = ramp(300);
    ASSERT_EQ(kstrProcessMonoBuffer(muted.data(), 300), 0);
    EXPECT_EQ(muted, std::vector<float>(300, 0.0f));
    bool isMuted = false;
    ASSERT_EQ(kstrIsMicMuted(&isMuted), 0);
    EXPECT_TRUE(isMuted);
}

// A gain outside 0 to 1 is accepted with a success code and stored at the nearest end. The getter
// gives the stored value although the gain itself was not enabled here.
TEST_F(KstrControls, GainsAreClampedToTheUnitRange) {
    struct Case {
        float requested;
        float stored;
    };
    // NaN needs a case of its own: it compares false with both limits, so a plain clamp would let
    // it through. It is stored as 0, which is silence.
    for (const Case& c : {Case{1.5f, 1.0f}, Case{-0.5f, 0.0f}, Case{NAN, 0.0f}, Case{0.3f, 0.3f}}) {
        // Starts outside the range, so a getter that reports success without writing is noticed.
        float stored = -1.0f;
        ASSERT_EQ(kstrSetMonitorVolumeGain(c.requested), 0);
        ASSERT_EQ(kstrGetMonitorVolumeGain(&stored), 0);
        EXPECT_EQ(stored, c.stored) << c.requested;
    }
}

// The monitor and streaming outputs copy a processed block into separate buffers, each with its
// own gain and its own enable switch. The source stays constant, so it serves as the reference for
// both.
TEST_F(KstrControls, OutputsCarryTheProcessedBlockThroughTheirOwnGainInLongCalls) {
    const std::vector<float> processed = ramp(5000);
    ASSERT_EQ(kstrEnableMonitorVolumeGain(true), 0);
    ASSERT_EQ(kstrSetMonitorVolumeGain(0.5f), 0);
    ASSERT_EQ(kstrSetStreamingVolumeGain(0.25f), 0);  // set but not enabled

    // 9.0 cannot come from the input, whose peak is 0.5, so samples left unwritten anywhere in the
    // 5000 frames show up.
    std::vector<float> monitor(5000, 9.0f);
    std::vector<float> streaming(5000, 9.0f);
    ASSERT_EQ(kstrGetMonitorAudioOutput(processed.data(), monitor.data(), 5000), 0);
    ASSERT_EQ(kstrGetStreamingAudioOutput(processed.data(), streaming.data(), 5000), 0);
    EXPECT_EQ(monitor, scaled(processed, 0.5f));
    EXPECT_EQ(streaming, processed);

    ASSERT_EQ(kstrEnableStreamingVolumeGain(true), 0);
    std::vector<float> left(5000), right(5000);
    const std::vector<float> processedRight = scaled(processed, -1.0f);
    ASSERT_EQ(
        kstrGetStreamingAudioStereoOutput(processed.data(), processedRight.data(), left.data(), right.data(), 5000), 0);
    EXPECT_EQ(left, scaled(processed, 0.25f));
    EXPECT_EQ(right, scaled(processed, -0.25f));
    // Writes over the streaming result in the same buffers. The monitor gain of 0.5 is still
    // enabled from above, so the right channel goes from -0.25 to -0.5 times the source: the
    // streaming gain has no part in it and the old contents are not added to.
    ASSERT_EQ(kstrGetMonitorAudioStereoOutput(processed.data(), processedRight.data(), left.data(), right.data(), 5000),
              0);
    EXPECT_EQ(right, scaled(processed, -0.5f));
}

TEST_F(KstrControls, ExposedParametersAreDescribedReadAndSetAndOthersRefused) {
    ASSERT_EQ(kstrLoadVoice("spectral", spectralVoice, ""), 0);
    int size = 0;
    ASSERT_EQ(kstrGetVoiceParametersSize(&size), 0);
    std::vector<char> text(static_cast<std::size_t>(size));
    // The reported size is the smallest that works: one character less is refused. It has to
    // include the terminating zero, since the text is read as a C string below.
    EXPECT_EQ(kstrGetVoiceParameters(text.data(), size - 1), KSTR_BUFFER_TOO_SMALL);
    ASSERT_EQ(kstrGetVoiceParameters(text.data(), size), 0);
    EXPECT_NE(std::string(text.data()).find("Size"), std::string::npos);

    float value = 0.0f;
    ASSERT_EQ(kstrGetVoiceParameter("Size", &value), 0);
    EXPECT_EQ(value, 512.0f);
    EXPECT_EQ(kstrSetVoiceParameter("Size", 256.0f), 0);
    // "spectral" is the ID of a node in the voice, not an exposed parameter. It is refused with
    // the same code as a name the voice does not contain.
    EXPECT_EQ(kstrSetVoiceParameter("spectral", 1.0f), KSTR_PARAMETER_NOT_EXPOSED);
    EXPECT_EQ(kstrGetVoiceParameter("Missing", &value), KSTR_PARAMETER_NOT_EXPOSED);
}

// One load fails on JSON without the expected content, the other on text that is not JSON. The
// earlier voice must then survive in three respects: its name, its parameters and its effect on
// the samples.
TEST_F(KstrControls, AFailedVoiceLoadLeavesThePreviousVoicePlaying) {
    ASSERT_EQ(kstrLoadVoice("spectral", spectralVoice, ""), 0);
    EXPECT_EQ(kstrLoadVoice("broken", "{\"voice\": {\"parameters\": {}}}", ""), KSTR_VOICE_LOAD_FAILED);
    EXPECT_EQ(kstrLoadVoice("garbage", "not a voice", ""), KSTR_VOICE_LOAD_FAILED);
    char name[64];
    ASSERT_EQ(kstrGetCurrentVoiceName(name, sizeof(name)), 0);
    EXPECT_STREQ(name, "spectral");
    // "spectral" needs nine characters with its terminating zero.
    EXPECT_EQ(kstrGetCurrentVoiceName(name, 3), KSTR_BUFFER_TOO_SMALL);
    float value = 0.0f;
    EXPECT_EQ(kstrGetVoiceParameter("Size", &value), 0);
    std::vector<float> block = ramp(4096);
    ASSERT_EQ(kstrProcessMonoBuffer(block.data(), 4096), 0);
    EXPECT_NE(block, ramp(4096));  // still the spectral voice
}

TEST_F(KstrControls, BadArgumentsAreRefusedWithTheirCodes) {
    using namespace kestrane::sdk;
    float samples[4] = {};
    bool flag = false;
    EXPECT_EQ(kstrProcessMonoBuffer(samples, -1), KSTR_NEGATIVE_FRAME_COUNT);
    EXPECT_EQ(kstrProcessMonoBuffer(nullptr, 4), KSTR_NULL_POINTER);
    EXPECT_EQ(kstrProcessStereoBuffer(samples, nullptr, 4), KSTR_NULL_POINTER);
    // With zero frames there is nothing to read or write, so the null buffer is accepted, unlike
    // in the four-frame call above.
    EXPECT_EQ(kstrProcessMonoBuffer(nullptr, 0), KSTR_OK);  // the update call
    EXPECT_EQ(kstrGetMonitorAudioOutput(samples, nullptr, 4), KSTR_NULL_POINTER);
    EXPECT_EQ(kstrGetStreamingAudioOutput(samples, samples, -4), KSTR_NEGATIVE_FRAME_COUNT);
    EXPECT_EQ(kstrGetBypass(nullptr), KSTR_NULL_POINTER);
    EXPECT_EQ(kstrLoadVoice(nullptr, "{}", ""), KSTR_NULL_POINTER);
    EXPECT_EQ(kstrSetContentPath(nullptr), KSTR_NULL_POINTER);
    EXPECT_EQ(kstrSetSampleRate(0.0f), KSTR_INVALID_ARGUMENT);
    EXPECT_EQ(kstrSetSampleRate(NAN), KSTR_INVALID_ARGUMENT);
    EXPECT_EQ(kstrControl(99, 1), KSTR_INVALID_ARGUMENT);
    EXPECT_EQ(kstrInit(), KSTR_ALREADY_INITIALIZED);
    EXPECT_EQ(kstrPlaySound("bell", "/nonexistent/bell.wav", 1.0f, false, false), KSTR_SOUNDBOARD_FAILED);
    // The failed play above must not have registered the id, so there is no "bell" to stop.
    EXPECT_EQ(kstrStopSound("bell"), KSTR_SOUND_NOT_FOUND);
    EXPECT_STREQ(kstrGetResultDescription(KSTR_PARAMETER_NOT_EXPOSED), "The voice exposes no parameter of that name");
    EXPECT_STREQ(kstrGetResultDescription(12345), "Unknown result code");

    ASSERT_EQ(kstrDeinit(), 0);
    EXPECT_EQ(kstrDeinit(), KSTR_NOT_INITIALIZED);
    // The arguments from here on are ones that pass the null and count checks, so the refusal can
    // be put down to the absent engine.
    EXPECT_EQ(kstrProcessMonoBuffer(samples, 4), KSTR_NOT_INITIALIZED);
    EXPECT_EQ(kstrUpdateAudioEngine(), KSTR_NOT_INITIALIZED);
    EXPECT_EQ(kstrIsRecording(&flag), KSTR_NOT_INITIALIZED);
    EXPECT_EQ(kstrLoadVoice("v", "{}", ""), KSTR_NOT_INITIALIZED);
    // Leaves an engine running, as the test found it.
    ASSERT_EQ(kstrInit(), 0);
}

TEST_F(KstrControls, RecordingStartsStopsAndReportsAFailedSave) {
    ASSERT_EQ(kstrEnableInputVolumeGain(true), 0);
    ASSERT_EQ(kstrSetInputVolumeGain(0.5f), 0);
    ASSERT_EQ(kstrStartRecording(), 0);
    bool recording = false;
    ASSERT_EQ(kstrIsRecording(&recording), 0);
    EXPECT_TRUE(recording);
    std::vector<float> block = ramp(1000);
    // Gives the recording 1000 frames, so the failed save below is due to its path and not to an
    // empty recording.
    ASSERT_EQ(kstrProcessMonoBuffer(block.data(), 1000), 0);
    ASSERT_EQ(kstrStopRecording(), 0);
    ASSERT_EQ(kstrIsRecording(&recording), 0);
    EXPECT_FALSE(recording);
    EXPECT_EQ(kstrSaveRecording("/nonexistent-folder/x.wav"), KSTR_RECORDING_SAVE_FAILED);
    EXPECT_EQ(kstrClearRecording(), 0);
}

// The timbre node's voice analysis works up to 48 kHz; above, its voice is refused rather than played
// unshifted. At a change to such a rate the voice stays as it was built.
TEST_F(KstrControls, ATimbreVoiceIsRefusedAboveTheRatesItsAnalysisWorksAt) {
    constexpr const char* timbreVoice = R"({"voice": {"graph": {"items": [
        {"type": "VAudioNodeTimbre", "attributes": {"ID": "timbre", "semitones": -5}}]}}})";
    // Three cases in order: loading at 96 kHz is refused, loading the same voice at exactly 48 kHz
    // works, and raising the rate with the voice already loaded succeeds and keeps it.
    ASSERT_EQ(kstrSetSampleRate(96000.0f), 0);
    EXPECT_EQ(kstrLoadVoice("giant", timbreVoice, ""), KSTR_VOICE_LOAD_FAILED);
    ASSERT_EQ(kstrSetSampleRate(48000.0f), 0);
    ASSERT_EQ(kstrLoadVoice("giant", timbreVoice, ""), 0);
    EXPECT_EQ(kstrSetSampleRate(96000.0f), 0);
    char name[64] = {};
    ASSERT_EQ(kstrGetCurrentVoiceName(name, sizeof name), 0);
    EXPECT_STREQ(name, "giant");
}

// One kind of save target. The name becomes part of the generated test's name, so it must be
// unique in the table and hold only letters, digits and underscores.
struct NotAFileCase {
    const char* name;
    // Makes something other than a regular file in the folder; the path to save to.
    std::function<std::filesystem::path(const std::filesystem::path& folder)> make;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of the type.
void PrintTo(const NotAFileCase& notAFile, std::ostream* out) { *out << notAFile.name; }

std::filesystem::path makeFifo(const std::filesystem::path& folder) {
    const auto path = folder / "pipe.wav";
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
    // return the path.
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    return path;
}

// Counts what lies directly in the folder, without descending into subfolders.
std::ptrdiff_t entries(const std::filesystem::path& folder) {
    return std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator());
}

class KstrRecordingSaveTargets : public KstrSession, public ::testing::WithParamInterface<NotAFileCase> {};

// Opening a pipe for writing waits for a reader that may never come: a save goes only into a regular file
// and refuses anything else at once, leaving it as it was.
TEST_P(KstrRecordingSaveTargets, AreRefusedAtOnceAndLeftAsTheyWere) {
    const ScratchFolder folder;
    const std::filesystem::path target = GetParam().make(folder.path());
    // status follows links, so for the link to a pipe this is the pipe's type. Had the save
    // replaced the link with a regular file, the type would differ afterwards.
    const auto typeBefore = std::filesystem::status(target).type();
    const auto entriesBefore = entries(folder.path());
    ASSERT_EQ(kstrStartRecording(), 0);
    std::vector<float> block = ramp(480);
    ASSERT_EQ(kstrProcessMonoBuffer(block.data(), 480), 0);
    ASSERT_EQ(kstrStopRecording(), 0);

    // Runs on another thread so that the test can stop waiting for it. The future's destructor
    // waits for the task, so a stuck save must be released before the test returns.
    auto save = std::async(std::launch::async, [&] { return kstrSaveRecording(target.c_str()); });
    if (save.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        // A reader lets the waiting save go on, so that the test can end.
        const int reader = ::open(target.c_str(), O_RDONLY | O_NONBLOCK);
        // The non-blocking open returns at once even without a writer. The reader stays open until
        // the save has finished, since closing it earlier could leave the save waiting again.
        save.wait();
        if (reader >= 0) {
            ::close(reader);
        }
        FAIL() << "the save waited on " << target;
    }
    EXPECT_EQ(save.get(), KSTR_RECORDING_SAVE_FAILED);
    EXPECT_EQ(std::filesystem::status(target).type(), typeBefore);
    EXPECT_EQ(entries(folder.path()), entriesBefore) << "a temporary file was left";
    // The same recording goes into a regular file, so the refusal was about the target and did not
    // cost the recorded audio. It comes after the entry count because it adds a file.
    EXPECT_EQ(kstrSaveRecording((folder.path() / "recording.wav").c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, KstrRecordingSaveTargets,
                         ::testing::Values(NotAFileCase{"Fifo", makeFifo},
                                           NotAFileCase{"LinkToAFifo",
                                                        [](const std::filesystem::path& folder) {
                                                            // Makes two entries, the pipe and the link to it;
                                                            // the save gets the link.
                                                            std::filesystem::create_symlink(makeFifo(folder),
                                                                                            folder / "latest.wav");
                                                            return folder / "latest.wav";
                                                        }},
                                           NotAFileCase{"Folder",
                                                        [](const std::filesystem::path& folder) {
                                                            // The folder has a .wav name too, so the refusal
                                                            // cannot rest on the extension.
                                                            std::filesystem::create_directory(folder / "folder.wav");
                                                            return folder / "folder.wav";
                                                        }}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace kstr_controls_test

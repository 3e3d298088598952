/*
 * The tests run float samples through VSoundFileWrapper and compare what comes out with the input,
 * frame by frame. The fixture owns the playback state (position, passes left, frames rendered) and
 * hands it to each render call, which moves it on, so consecutive calls continue one playback.
 * Nothing rewinds that state: a test that plays twice must set position and loops again itself.
 * The frame counter may keep growing, because the helper that renders a whole sound uses only its
 * change per block.
 */
#include "kestrane/soundboard/VSoundFileWrapper.hpp"

#include "SoundFixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace sound_file_wrapper_test {

using namespace kestrane::soundboard;
using namespace kestrane::soundboard::testing;

// With 1000 frames a second the arithmetic stays easy: a fade of 0.1 seconds covers 100 frames.
constexpr int rate = 1000;

// Frame f of channel c holds (f + 1) / 10000 + c / 10: every frame and channel can be told apart.
std::vector<float> ramp(int channels, int frames) {
    // The samples are interleaved, so channel c of frame f sits at channels * f + c. With more
    // than one channel the values stay distinct only up to 1000 frames: frame 1000 of channel 0
    // would hold 0.1001, the same as frame 0 of channel 1.
    std::vector<float> samples;
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c)
            samples.push_back(static_cast<float>(f + 1) / 10000.0f + static_cast<float>(c) / 10.0f);
    }
    return samples;
}

class Wrapper : public ::testing::Test {
protected:
    // A wrapper holding `samples` (decoded from a WAV the package holds).
    VSoundFileWrapper& load(int channels, const std::vector<float>& samples) {
        context.package["sound.wav"] = makeFloatWav(channels, rate, samples);
        wrapper.load(&loader, "sound.wav", true);
        return wrapper;
    }

    // Renders until finished (or `limit` frames) and answers the left output.
    std::vector<float> renderAll(std::size_t limit = 100000) {
        // Blocks of 64 frames make most sounds here span several calls; 100 frames come as 64 and
        // then 36. The limit is checked only between blocks, so the answer can exceed it: a limit
        // of 5000 ends at 79 blocks, 5056 frames.
        std::vector<float> left, right;
        std::vector<float> blockLeft(64), blockRight(64);
        while (left.size() < limit) {
            // 99 lies far outside the sample range, so a frame that is counted as rendered but was
            // not written shows up in the comparison.
            std::fill(blockLeft.begin(), blockLeft.end(), 99.0f);
            const std::uint64_t before = framesRendered;
            const int result =
                wrapper.render(blockLeft.data(), blockRight.data(), 64, position, loops, loopForever, gainLeft,
                               gainRight, fadeIn, fadeOut, startFraction, endFraction, framesRendered);
            left.insert(left.end(), blockLeft.begin(),
                        blockLeft.begin() + static_cast<std::ptrdiff_t>(framesRendered - before));
            // This replaces the previous block's right output instead of appending to it. It is
            // the whole right channel only for sounds of at most 64 frames.
            lastRight.assign(blockRight.begin(),
                             blockRight.begin() + static_cast<std::ptrdiff_t>(framesRendered - before));
            // When the limit ends the loop instead, lastResult keeps the value it had before the
            // call.
            if (result != VSoundFileWrapper::moreToCome) {
                lastResult = result;
                break;
            }
        }
        return left;
    }

    // The loader is constructed from the context, so the context has to be declared before it.
    FakeAudioFileContext context{static_cast<float>(rate)};
    AudioFileLoader loader{context};
    VSoundFileWrapper wrapper;
    // The position counts samples over all channels, not frames: frame 50 of a stereo file is
    // position 100.
    std::uint64_t position = 0, framesRendered = 0;
    std::int32_t loops = 1;
    bool loopForever = false;
    float gainLeft = 1.0f, gainRight = 1.0f, startFraction = 0.0f, endFraction = 1.0f;
    SoundFade fadeIn, fadeOut;
    int lastResult = 0;
    std::vector<float> lastRight;
};

// Of 4000 frames the window 0.25 to 0.75 covers frames 1000 to 2999. Two passes give 4000 frames,
// and the second has to begin at frame 1000 again, not at the start of the file.
TEST_F(Wrapper, AWindowPlaysExactlyItsFramesAndRestartsAtItsStart) {
    const std::vector<float> samples = ramp(1, 4 * rate);
    load(1, samples);
    startFraction = 0.25f;
    endFraction = 0.75f;
    loops = 2;
    const std::vector<float> played = renderAll();
    ASSERT_EQ(played.size(), 4000u) << "two passes of the middle two seconds";
    for (std::size_t i = 0; i < 2000; ++i) {
        ASSERT_FLOAT_EQ(played[i], samples[1000 + i]) << i;
        ASSERT_FLOAT_EQ(played[2000 + i], samples[1000 + i]) << i;
    }
    EXPECT_EQ(lastResult, VSoundFileWrapper::finished);
    EXPECT_EQ(loops, 0);
}

TEST_F(Wrapper, LoopCountsDecideThePasses) {
    load(1, ramp(1, 100));
    // A count of 0 still plays one pass, just like 1. In the endless case the count of 2 is used
    // up after 200 frames, and playback goes on regardless.
    const struct {
        std::int32_t loops;
        bool forever;
        std::size_t frames;
    } cases[] = {{1, false, 100}, {3, false, 300}, {0, false, 100}, {2, true, 5000}};
    for (const auto& loopCase : cases) {
        SCOPED_TRACE(loopCase.loops);
        position = 0;
        loops = loopCase.loops;
        loopForever = loopCase.forever;
        // The endless case leaves renderAll through its limit, which does not set lastResult, so a
        // value from the case before would otherwise remain.
        lastResult = VSoundFileWrapper::moreToCome;
        const std::size_t played = renderAll(5000).size();
        if (!loopCase.forever) {
            EXPECT_EQ(played, loopCase.frames);
        } else {
            EXPECT_GE(played, loopCase.frames);
            EXPECT_EQ(lastResult, VSoundFileWrapper::moreToCome);
            EXPECT_EQ(loops, 0) << "counts down even while looping forever";
        }
    }
}

TEST_F(Wrapper, LinearFadeOutRunsFromOneToZeroAndTheSCurvePassesHalfInTheMiddle) {
    load(1, std::vector<float>(1000, 0.5f));
    // The fade starts at frame 900 with a gain of 1 - (n - 900) / 100. Frame 950 gets 0.5, so 0.25
    // comes out, and frame 999 gets 0.01: the last frame is still just above zero.
    fadeOut = {true, 1, 0.1f, 0.0f};  // the last 100 frames
    std::vector<float> played = renderAll();
    EXPECT_FLOAT_EQ(played[899], 0.5f);
    EXPECT_FLOAT_EQ(played[900], 0.5f);
    EXPECT_NEAR(played[950], 0.25f, 1e-6f);
    EXPECT_NEAR(played[999], 0.5f * 0.01f, 1e-6f);

    position = 0;
    loops = 1;
    // Curve 5 is the S-curve. Only its middle value, within a wider tolerance, and its downward
    // direction are checked.
    fadeOut = {true, 5, 0.1f, 0.0f};
    played = renderAll();
    EXPECT_NEAR(played[950], 0.25f, 0.01f);
    EXPECT_GT(played[910], played[990]);
}

TEST_F(Wrapper, AFadeOutLongerThanTheWindowNeverStartsAndAZeroFadeInKeepsFullGain) {
    load(1, std::vector<float>(1000, 0.5f));
    // Two seconds are 2000 frames, twice the window, so the fade's start would lie before the
    // first frame.
    fadeOut = {true, 1, 2.0f, 0.0f};
    fadeIn = {true, 1, 0.0f, 0.0f};  // touches frame 0 only, with 0 / 0
    // A NaN from the zero-length fade would fail here too, since NaN equals nothing.
    for (const float sample : renderAll())
        ASSERT_FLOAT_EQ(sample, 0.5f);
}

TEST_F(Wrapper, MonoFeedsBothOutputsAndWiderFilesGiveTheirFirstTwoChannels) {
    load(1, ramp(1, 10));
    const std::vector<float> mono = renderAll();
    // Ten frames fit in one block, so lastRight holds the complete right output.
    EXPECT_EQ(lastRight, mono);

    position = 0;
    loops = 1;
    const std::vector<float> three = ramp(3, 10);
    load(3, three);
    const std::vector<float> left = renderAll();
    ASSERT_EQ(left.size(), 10u);
    for (std::size_t f = 0; f < 10; ++f) {
        EXPECT_FLOAT_EQ(left[f], three[3 * f]);
        EXPECT_FLOAT_EQ(lastRight[f], three[3 * f + 1]);
    }
}

// 0.6 times 3 is 1.8 and has to come out as exactly 1, likewise -1 on the right, hence the exact
// comparisons. 0.1 times 3 stays in range and is only scaled.
TEST_F(Wrapper, GainsBeyondFullScaleClampToExactlyOne) {
    std::vector<float> samples{0.6f, -0.6f, 0.1f, -0.1f};
    samples.resize(40, 0.0f);  // a file needs 64 bytes
    load(2, samples);
    gainLeft = 3.0f;
    gainRight = 3.0f;
    const std::vector<float> left = renderAll();
    EXPECT_EQ(left[0], 1.0f);
    EXPECT_EQ(lastRight[0], -1.0f);
    EXPECT_FLOAT_EQ(left[1], 0.3f);
}

TEST_F(Wrapper, WithoutDataItRendersSilence) {
    float left[8], right[8];
    // The buffer starts at 5 to show that render overwrites it with zeros even when it reports
    // that there is no data.
    std::fill_n(left, 8, 5.0f);
    EXPECT_EQ(wrapper.render(left, right, 8, position, loops, false, 1, 1, fadeIn, fadeOut, 0, 1, framesRendered),
              VSoundFileWrapper::noData);
    for (const float sample : left)
        EXPECT_EQ(sample, 0.0f);
    EXPECT_EQ(wrapper.skip(8, false, 0, 1, position, loops), VSoundFileWrapper::finished);
    EXPECT_EQ(wrapper.getFrameCount(), 0u);
}

TEST_F(Wrapper, LimitsAndFractionsBeyondTheDataNeverReadPastIt) {
    load(1, ramp(1, 100));
    float left[300], right[300];
    // The buffers and the limit allow more than the 100 frames loaded; rendering has to end after
    // those 100.
    EXPECT_EQ(
        wrapper.renderFrames(left, right, 300, 1000, position, loops, 1, 1, fadeIn, fadeOut, 0, 1, framesRendered),
        VSoundFileWrapper::finished);
    EXPECT_EQ(framesRendered, 100u);
    position = 0;
    loops = 1;
    // Taken literally, an end of 2.0 would be frame 200; the window ends at the data's last frame
    // instead.
    endFraction = 2.0f;
    EXPECT_EQ(renderAll().size(), 100u);
}

TEST_F(Wrapper, SkipAndAdvanceMoveLikeRendering) {
    load(2, ramp(2, 100));
    position = 0;
    loops = 2;
    // 150 frames use up the first pass of 100 and go 50 into the second, leaving one pass in the
    // count. The next skip of 60 is more than the 50 frames left, so it finishes the sound.
    EXPECT_EQ(wrapper.skip(150, false, 0, 1, position, loops), VSoundFileWrapper::moreToCome);
    EXPECT_EQ(position, 2u * 50);
    EXPECT_EQ(loops, 1);
    EXPECT_EQ(wrapper.skip(60, false, 0, 1, position, loops), VSoundFileWrapper::finished);
    // The position goes in as samples and the answer comes back in frames: 20 stereo samples are
    // frame 10, and 0.005 seconds add 5. A whole second would pass the end, so that answer is held
    // at 100.
    EXPECT_EQ(wrapper.advancePosition(2 * 10, 0.005f, 1000), 15u);
    EXPECT_EQ(wrapper.advancePosition(2 * 10, 1.0f, 100), 100u);
}

}  // namespace sound_file_wrapper_test

// The convolution reverb on impulse responses the test writes: the convolution itself, the edits of the
// response, the predelay, the gains and where response files may come from.
#include "kestrane/core/Exceptions.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "kestrane/nodes/time/VAudioNodeConvolverb.hpp"

#include "AnalysisTestSupport.hpp"
#include "kestrane/testing/AllocationCounter.hpp"
#include "kestrane/testing/FloatWav.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using kestrane::core::nodes::NodeConstructorContext;
using kestrane::core::nodes::VAudioNodeConvolverb;
namespace names = kestrane::core::nodes::names;

namespace convolution_reverb_test {

// Nodes, response files and sines all use this one rate, so times convert the same way everywhere:
// 1000 ms is 48000 frames, 10 ms is 480.
constexpr float rate = 48000.0f;

// A unit impulse padded to a length every decoder takes.
std::vector<float> unitImpulse() {
    std::vector<float> impulse(256, 0.0f);
    impulse[0] = 1.0f;
    return impulse;
}

// Repeatable test material: the same seed, length and amplitude give the same samples again, and
// different seeds keep inputs and responses unrelated. Samples stay within plus or minus
// `amplitude`.
std::vector<float> decayingNoise(std::size_t frames, unsigned seed, float amplitude) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
    std::vector<float> values(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        // The envelope starts at 1 and falls to about e^-4, or 0.018, at the last frame, whatever
        // the length. The response therefore has a real tail that still counts in the comparisons.
        values[i] = uniform(generator) * std::exp(-4.0f * static_cast<float>(i) / static_cast<float>(frames));
    }
    return values;
}

// The reference result, taken straight from the definition of convolution and summed in double so
// that its own rounding stays far below the tolerances. The output is as long as the input and the
// tail after it is dropped. Input {1, 2} with impulse {3, 4} gives 3, then 3*2 + 4*1 = 10.
std::vector<double> directConvolution(const std::vector<float>& input, const std::vector<float>& impulse) {
    std::vector<double> out(input.size(), 0.0);
    for (std::size_t n = 0; n < input.size(); ++n) {
        // Stopping at n + 1 keeps the unsigned `n - k` from wrapping below zero: at n = 0 only k =
        // 0 is summed.
        for (std::size_t k = 0; k < std::min(impulse.size(), n + 1); ++k)
            out[n] += double(impulse[k]) * input[n - k];
    }
    return out;
}

// Googletest builds a new fixture for each test, so each test starts with its own `content` folder
// and no response file from another test.
class ConvolutionReverb : public testing::Test {
protected:
    NodeConstructorContext context() const {
        NodeConstructorContext c;
        c.sampleRate = rate;
        // The direct process calls in these tests pass at most this many frames at a time.
        c.maxBlockSize = 256;
        return c;
    }
    // Writes the response under the content folder and loads it into `node`.
    void load(VAudioNodeConvolverb& node, const std::vector<float>& samples, int channels = 1,
              std::string name = "ir.wav") {
        // With more than one channel `samples` is interleaved, so the file holds samples.size() /
        // channels frames.
        writeFloatWav(content.path() / name, channels, static_cast<int>(rate), samples);
        // A successful set answers with the id it was given, here 14. A failed ASSERT returns from
        // this helper only, which is why it is a void function; the calling test goes on with its
        // next line.
        ASSERT_EQ(node.setParameterEx(VAudioNodeConvolverb::impulseId, name, content.path().string()), 14);
        ASSERT_TRUE(node.isLoaded());
    }

    ScratchFolder content;
};

// Compares for exact equality, not within a tolerance: without a response the node may not even
// rescale or round the samples, on either the mono or the stereo path.
TEST_F(ConvolutionReverb, PassesAudioUnchangedUntilAResponseIsLoaded) {
    VAudioNodeConvolverb node(context());
    const std::vector<float> input = sine(300.0f, 0.5f, rate, 1024);
    EXPECT_EQ(runMono(node, input), input);
    std::vector<float> left = input;
    std::vector<float> right = sine(500.0f, 0.3f, rate, 1024);
    const std::vector<float> rightBefore = right;
    // Only the first 256 of the 1024 frames are handed over, so comparing the whole vectors also
    // shows that nothing is written past the given count.
    node.processStereo(left.data(), right.data(), 256);
    EXPECT_EQ(left, input);
    EXPECT_EQ(right, rightBefore);
}

// The 5000-frame response spans almost 20 blocks of 256, so each output block depends on input
// from many earlier calls. Output and reference are compared at the same index, which means the
// node may add no latency of its own.
TEST_F(ConvolutionReverb, FullyWetEqualsTheDirectConvolution) {
    VAudioNodeConvolverb node(context());
    const std::vector<float> impulse = decayingNoise(5000, 1, 0.05f);
    load(node, impulse);
    setByName(node, names::mix, 100.0f);
    const std::vector<float> input = decayingNoise(9000, 2, 0.5f);
    const std::vector<float> output = runMono(node, input, 256);
    const std::vector<double> expected = directConvolution(input, impulse);
    for (std::size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR(output[i], expected[i], 1e-5) << i;
}

// A two-channel file must convolve left with left and right with right, while a one-channel file
// serves both sides. The two inputs differ as well, so swapped or mixed channels would show.
TEST_F(ConvolutionReverb, StereoResponsesConvolveEachChannelAndMonoFeedsBoth) {
    const std::vector<float> left = decayingNoise(1500, 3, 0.05f);
    const std::vector<float> right = decayingNoise(1500, 4, 0.05f);
    std::vector<float> interleaved;
    for (std::size_t i = 0; i < left.size(); ++i)
        interleaved.insert(interleaved.end(), {left[i], right[i]});
    const std::vector<float> inL = decayingNoise(3000, 5, 0.5f);
    const std::vector<float> inR = decayingNoise(3000, 6, 0.5f);

    // The expectations are references to `left` and `right`, which outlive the loop; only the file
    // contents are copied into each case.
    struct Case {
        std::vector<float> file;
        int channels;
        const std::vector<float>& expectLeft;
        const std::vector<float>& expectRight;
    };
    for (const Case& c : {Case{interleaved, 2, left, right}, Case{left, 1, left, left}}) {
        VAudioNodeConvolverb node(context());
        load(node, c.file, c.channels);
        setByName(node, names::mix, 100.0f);
        std::vector<float> outL = inL;
        std::vector<float> outR = inR;
        // Blocks of 200 frames are shorter than the 256 the node was built for, so the convolution
        // has to carry partly filled blocks from call to call. The 3000 frames make fifteen such
        // calls.
        for (std::size_t start = 0; start < outL.size(); start += 200) {
            node.processStereo(outL.data() + start, outR.data() + start,
                               std::min<std::size_t>(200, outL.size() - start));
        }
        const std::vector<double> wantL = directConvolution(inL, c.expectLeft);
        const std::vector<double> wantR = directConvolution(inR, c.expectRight);
        for (std::size_t i = 0; i < outL.size(); ++i) {
            ASSERT_NEAR(outL[i], wantL[i], 1e-5) << c.channels << " channels, frame " << i;
            ASSERT_NEAR(outR[i], wantR[i], 1e-5) << c.channels << " channels, frame " << i;
        }
    }
}

// Such a file still loads, as `load` asserts, but its wet signal is silence. With the mix at 100
// there is no dry part either, so the output must be exactly zero and not the passed-through
// input.
TEST_F(ConvolutionReverb, ResponsesOfMoreThanTwoChannelsGiveNoWetSignal) {
    VAudioNodeConvolverb node(context());
    // 1800 interleaved samples in three channels make 600 frames.
    load(node, decayingNoise(3 * 600, 7, 0.5f), 3);
    setByName(node, names::mix, 100.0f);
    const std::vector<float> output = runMono(node, sine(300.0f, 0.5f, rate, 1024));
    EXPECT_TRUE(std::all_of(output.begin(), output.end(), [](float v) { return v == 0.0f; }));
}

TEST_F(ConvolutionReverb, MixAndInputGainSetTheDryPart) {
    VAudioNodeConvolverb node(context());
    load(node, decayingNoise(2000, 8, 0.05f));
    setByName(node, names::mix, 0.0f);
    const std::vector<float> input(256 * 40, 0.25f);
    EXPECT_EQ(runMono(node, input), input) << "mix 0 is the dry input at unit gain";

    setByName(node, names::inputGain, 6.0f);
    std::vector<float> block(256, 0.25f);
    node.processMono(block.data(), block.size());
    // Kept now because the loop below reuses `block` for later output.
    const float firstBlock = block[0];
    EXPECT_GT(firstBlock, 0.25f);
    EXPECT_LT(firstBlock, 0.25f * 1.1f) << "the gain moves by 1 ms steps, one per block";
    for (int b = 0; b < 500; ++b) {
        // processMono writes its output over the input, so the block needs refilling before each
        // call; otherwise the gain would be applied again to its own result.
        std::fill(block.begin(), block.end(), 0.25f);
        node.processMono(block.data(), block.size());
    }
    // 6 dB is a factor of 10^(6/20), about 1.995, so the settled level is close to 0.499.
    EXPECT_NEAR(block[0], 0.25f * std::pow(10.0f, 0.3f), 1e-4);
}

// A trim of 100 percent would take half the file, so 50 percent takes a quarter: 12000 of 48000
// frames at each end. What remains is frames 12000 to 35999, and without fades or gate its samples
// equal those of the file exactly.
TEST_F(ConvolutionReverb, TrimsFadesReverseAndGateShapeTheResponse) {
    const std::vector<float> file = decayingNoise(48000, 9, 0.9f);
    VAudioNodeConvolverb node(context());
    load(node, file);
    setByName(node, names::startTrim, 50.0f);
    EXPECT_EQ(node.startFrame(), 12000);
    EXPECT_EQ(node.workingLength(), 36000u);
    setByName(node, names::endTrim, 50.0f);
    EXPECT_EQ(node.workingLength(), 24000u);
    EXPECT_EQ(node.impulseLeft().front(), file[12000]);
    EXPECT_EQ(node.impulseLeft().back(), file[35999]);

    // Reversing acts on the trimmed range, so the two end samples change places and no trimmed
    // frame comes back. Switching it off has to restore the forward order, which the gate loop
    // below relies on.
    setByName(node, names::reverse, 1.0f);
    EXPECT_EQ(node.impulseLeft().front(), file[35999]);
    EXPECT_EQ(node.impulseLeft().back(), file[12000]);
    setByName(node, names::reverse, 0.0f);

    setByName(node, names::gate, 1.0f);
    setByName(node, names::gateThreshold, -40.0f);
    for (std::size_t i = 0; i < node.workingLength(); ++i) {
        const float original = file[12000 + i];
        // The gate decides sample by sample. Using the node's own level estimate here keeps
        // samples close to the threshold from being judged differently by the test; the estimate
        // itself is checked against known levels afterwards.
        const bool quiet = VAudioNodeConvolverb::approximateLevelDb(original) < -40.0f;
        ASSERT_EQ(node.impulseLeft()[i], quiet ? 0.0f : original) << i;
    }
    EXPECT_NEAR(VAudioNodeConvolverb::approximateLevelDb(0.01f), -40.0f, 0.1f);
    EXPECT_NEAR(VAudioNodeConvolverb::approximateLevelDb(0.5f), -6.02f, 0.1f);
}

// A fade of 100 percent covers half the working length, here 500 of 1000 frames, and rises as i /
// 499 from exactly 0 to exactly 1. Frame 100 of the constant 0.5 response therefore becomes 0.5 *
// 100 / 499, about 0.1002.
TEST_F(ConvolutionReverb, FadeInRampsTheFirstHalfOfTheWorkingLength) {
    VAudioNodeConvolverb node(context());
    load(node, std::vector<float>(1000, 0.5f));
    setByName(node, names::fadeIn, 100.0f);
    const std::vector<float>& envelope = node.envelope();
    ASSERT_EQ(envelope.size(), 1000u);
    EXPECT_EQ(envelope[0], 0.0f);
    EXPECT_NEAR(envelope[250], 250.0f / 499.0f, 1e-6);
    EXPECT_EQ(envelope[499], 1.0f);
    EXPECT_EQ(envelope[999], 1.0f);
    EXPECT_NEAR(node.impulseLeft()[100], 0.5f * 100.0f / 499.0f, 1e-6);
    // 50 percent covers a quarter of the length, frames 750 to 999: frame 749 is still at full
    // level and the last one reaches 0.
    setByName(node, names::fadeOut, 50.0f);
    EXPECT_EQ(node.envelope()[749], 1.0f);
    EXPECT_EQ(node.envelope()[999], 0.0f);
}

// The unit impulse makes the reverb transparent, so the output shows the predelay line alone. 1000
// ms puts the first arrival at frame 48000, and 50 percent feedback brings it back at half level,
// 0.4, at frame 96000.
TEST_F(ConvolutionReverb, PredelayDelaysTheWetSignalAndFeedsItBack) {
    VAudioNodeConvolverb node(context());
    load(node, unitImpulse());
    setByName(node, names::mix, 100.0f);
    setByName(node, names::predelay, 1000.0f);
    setByName(node, names::predelayFeedback, 50.0f);
    // Ends 512 frames after the second arrival and well before a third one at 144000, so exactly
    // two samples may differ from zero.
    std::vector<float> input(2 * 48000 + 512, 0.0f);
    input[0] = 0.8f;
    const std::vector<float> output = runMono(node, input);
    EXPECT_EQ(output[0], 0.0f);
    EXPECT_FLOAT_EQ(output[48000], 0.8f);
    EXPECT_FLOAT_EQ(output[96000], 0.4f);
    EXPECT_EQ(std::count_if(output.begin(), output.end(), [](float v) { return v != 0.0f; }), 2);
}

// A hostile block (not a number, infinite) into a two-second response with the predelay feeding back: a
// second later the reverb sounds as a twin that heard silence instead.
TEST_F(ConvolutionReverb, RecoversFromAHostileBlockWithinASecond) {
    // The response is twice as long as the allowed recovery time, so the bad block would still be
    // within its reach when the comparison starts.
    const std::vector<float> impulse = decayingNoise(2 * 48000, 3, 0.05f);
    for (const float hostile : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        VAudioNodeConvolverb node(context());
        VAudioNodeConvolverb twin(context());
        // Both reverbs get the same response and settings, so the first input block is the only
        // difference between them.
        for (VAudioNodeConvolverb* reverb : {&node, &twin}) {
            load(*reverb, impulse);
            setByName(*reverb, names::mix, 50.0f);
            setByName(*reverb, names::predelay, 100.0f);
            setByName(*reverb, names::predelayFeedback, 50.0f);
        }
        std::vector<float> input = sine(300.0f, 0.3f, rate, 48000 + 256 + 9600);
        std::fill_n(input.begin(), 256, 0.0f);
        std::vector<float> spoiled = input;
        std::fill_n(spoiled.begin(), 256, hostile);
        const std::vector<float> output = runMono(node, spoiled, 256);
        const std::vector<float> expected = runMono(twin, input, 256);
        // Starts one second after the end of the bad block and compares the remaining 9600 frames,
        // 0.2 seconds.
        for (std::size_t i = 48000 + 256; i < output.size(); ++i) {
            ASSERT_TRUE(std::isfinite(output[i])) << i;
            ASSERT_NEAR(output[i], expected[i], 1e-3) << i;
        }
    }
}

TEST_F(ConvolutionReverb, PredelaySetBeforeALoadAppliesAfterIt) {
    VAudioNodeConvolverb node(context());
    setByName(node, names::predelay, 10.0f);  // 480 frames
    load(node, unitImpulse());
    setByName(node, names::mix, 100.0f);
    std::vector<float> input(2048, 0.0f);
    input[0] = 0.5f;
    const std::vector<float> output = runMono(node, input);
    // 10 ms in single precision is a hair under 480 frames: the impulse lands on frame 480, a trace on 481.
    EXPECT_NEAR(output[480], 0.5f, 1e-4);
    // The two neighbouring frames together still carry the full 0.5, so the fractional delay
    // splits the impulse without losing level.
    EXPECT_NEAR(output[480] + output[481], 0.5f, 1e-6);
    EXPECT_TRUE(std::all_of(output.begin(), output.begin() + 480, [](float v) { return v == 0.0f; }));
    EXPECT_TRUE(std::all_of(output.begin() + 482, output.end(), [](float v) { return v == 0.0f; }));
}

// The content folder is the only place a response may come from. An absolute path is refused even
// when it names the existing file in that folder, and so is a relative one that climbs out,
// directly or by way of a subfolder.
TEST_F(ConvolutionReverb, ResponseNamesStayInsideTheContentFolder) {
    VAudioNodeConvolverb node(context());
    writeFloatWav(content.path() / "hall.wav", 1, static_cast<int>(rate), unitImpulse());
    EXPECT_EQ(node.setParameterEx(14, "../VoiceData/IR/hall.wav", content.path().string()), 14)
        << "the old prefix is dropped";
    EXPECT_TRUE(node.isLoaded());

    struct Case {
        std::string name;
        bool notFound;  // otherwise refused as a bad name
    };
    for (const Case& c : {Case{(content.path() / "hall.wav").string(), false}, Case{"../hall.wav", false},
                          Case{"sub/../../hall.wav", false}, Case{"missing.wav", true}}) {
        if (c.notFound) {
            EXPECT_THROW(node.setParameterEx(14, c.name, content.path().string()),
                         kestrane::exceptions::FileNotFoundException);
        } else {
            EXPECT_THROW(node.setParameterEx(14, c.name, content.path().string()),
                         kestrane::exceptions::IncorrectFormatException)
                << c.name;
        }
        // In the first case the node still holds the response loaded above, so this also shows
        // that a refused name drops the previous response.
        EXPECT_FALSE(node.isLoaded()) << "a failed load leaves the node passing audio";
    }
    const std::vector<float> input = sine(300.0f, 0.5f, rate, 512);
    EXPECT_EQ(runMono(node, input), input);
}

TEST_F(ConvolutionReverb, EditsRebuildWithoutAllocating) {
    VAudioNodeConvolverb node(context());
    // Loading comes before the counted section, as do the two buffers; only edits and processing
    // have to do without the heap.
    load(node, decayingNoise(20000, 10, 0.1f), 1);
    std::vector<float> block(256);
    std::vector<float> right(256);
    const std::size_t allocations = kestrane::testing::allocationsDuring([&] {
        // The start trim goes up to 30 and later back to 0, so the working response also has to
        // grow again without new memory.
        const std::pair<std::string_view, float> edits[] = {
            {names::startTrim, 30.0f},      {names::endTrim, 20.0f},
            {names::fadeIn, 40.0f},         {names::fadeOut, 60.0f},
            {names::reverse, 1.0f},         {names::gate, 1.0f},
            {names::gateThreshold, -30.0f}, {names::startTrim, 0.0f},
            {names::predelay, 250.0f},      {names::mix, 80.0f},
            {names::inputGain, 3.0f},
        };
        for (const auto& [name, value] : edits) {
            setByName(node, name, value);
            // Running audio after each edit also counts allocations that an edit might put off
            // until the next block.
            for (int b = 0; b < 4; ++b) {
                std::fill(block.begin(), block.end(), 0.3f);
                node.processMono(block.data(), block.size());
                node.processStereo(block.data(), right.data(), block.size());
            }
        }
    });
    EXPECT_EQ(allocations, 0u);
}

// Pins each name to its number, since settings can be addressed by either; other tests here use 14
// directly.
TEST_F(ConvolutionReverb, SettingsAnswerTheirIds) {
    VAudioNodeConvolverb node(context());
    const std::pair<std::string_view, int> ids[] = {
        {names::inputGain, 2},        {names::wetGain, 3}, {names::startTrim, 4},      {names::endTrim, 5},
        {names::fadeIn, 6},           {names::fadeOut, 7}, {names::predelay, 8},       {names::predelayFeedback, 9},
        {names::reverse, 10},         {names::gate, 11},   {names::gateThreshold, 12}, {names::mix, 13},
        {names::impulseResponse, 14},
    };
    for (const auto& [name, id] : ids)
        EXPECT_EQ(node.getParameterId(name), id) << name;
    // 15 is one past the highest id in the table, and id 3, the wet gain, takes no text. Both
    // calls are refused with -1 instead of an exception.
    EXPECT_EQ(node.setParameter(15, 1.0f), -1);
    EXPECT_EQ(node.setParameterEx(3, "x", ""), -1);
}

}  // namespace convolution_reverb_test

/*
 * Checks two FFT vocoder nodes, one with two children and one with three, by running known signals
 * through them and measuring the output. The builders set frame length and overlap, then attach
 * the children in the order that fixes their roles: modulator, carrier and, for the larger node, a
 * third child for the dry blend. Most tests pass the built node to runMono and compare the result
 * with the input, with levels and spectrum, or with a computed ramp. The last test calls
 * processMono directly, so that it can count allocations.
 */
#include "kestrane/nodes/pitch/FAudioNodeVocoderFFT.hpp"
#include "kestrane/nodes/pitch/VAudioNodeVocoderFFT.hpp"
#include "kestrane/testing/AllocationCounter.hpp"
#include "kestrane/testing/SignalMeasurement.hpp"

#include "AnalysisTestSupport.hpp"
#include "ChainTestNodes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

using kestrane::core::nodes::FAudioNode;
using kestrane::core::nodes::FAudioNodeVocoderFFT;
using kestrane::core::nodes::FAudioNodeWithChildrenSetAB;
using kestrane::core::nodes::VAudioNodeVocoderFFT;
using kestrane::dsp::testing::rms;
using kestrane::dsp::testing::spectrumAt;

namespace fft_vocoders_test {

constexpr float rate = 44100.0f;

// The two peaks add up to at most 0.3, so even after the vocoder's gain of 1.5 the expected signal
// stays below 0.45.
std::vector<float> twoTones(std::size_t frames) {
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        // Time is kept in double so that the phase stays accurate at high sample indices; only the
        // finished sample is narrowed to float.
        const double t = static_cast<double>(i) / rate;
        samples[i] = static_cast<float>(0.2 * std::sin(2.0 * std::numbers::pi * 310.0 * t) +
                                        0.1 * std::sin(2.0 * std::numbers::pi * 1250.0 * t + 0.4));
    }
    return samples;
}

// Replaces its input with a signal of its own: a source standing in for a modulator or a carrier.
class SourceNode : public FAudioNode {
public:
    explicit SourceNode(std::function<float(std::size_t)> sample) : sample_(std::move(sample)) {}

    // The incoming samples are overwritten unread. Since this is noexcept, a sample function that
    // throws, or an empty one, ends the program.
    void processMono(float* samples, std::size_t frames) noexcept override {
        for (std::size_t i = 0; i < frames; ++i) {
            samples[i] = sample_(position_++);
        }
    }

private:
    std::function<float(std::size_t)> sample_;
    // Counts on across blocks, so the signal has no seam where one block ends and the next begins.
    // It never goes back to zero, so a fresh run needs a fresh node.
    std::size_t position_ = 0;
};

// A factory is held rather than a node, so each case starts with empty history. The fftSize must
// match the one used inside make, because the expected latency is taken from it.
struct VocoderCase {
    const char* name;
    std::function<std::unique_ptr<FAudioNode>()> make;
    int fftSize;
    int overlap;
};

std::unique_ptr<FAudioNode> twoChildVocoder(int fftSize, int overlap, FAudioNode* a, FAudioNode* b) {
    auto node = std::make_unique<FAudioNodeVocoderFFT>();
    node->setParameter(FAudioNodeVocoderFFT::fftSizeId, static_cast<float>(fftSize));
    node->setParameter(FAudioNodeVocoderFFT::overlapId, static_cast<float>(overlap));
    // The order of these two calls matters: the first child is the modulator (A), the second the
    // carrier (B). Swapping them would exchange envelope and tone.
    node->addChild(a, -1);
    node->addChild(b, -1);
    return node;
}

// Returns the concrete type, which blendedOutput needs for its configure callback; it still
// converts to the base pointer where a VocoderCase wants one.
std::unique_ptr<VAudioNodeVocoderFFT> threeChildVocoder(int fftSize, int overlap, FAudioNode* a, FAudioNode* b,
                                                        FAudioNode* c) {
    auto node = std::make_unique<VAudioNodeVocoderFFT>();
    node->setParameter(VAudioNodeVocoderFFT::fftSizeId, static_cast<float>(fftSize));
    node->setParameter(VAudioNodeVocoderFFT::overlapId, static_cast<float>(overlap));
    node->addChild(a, -1);
    node->addChild(b, -1);
    node->addChild(c, -1);
    return node;
}

TEST(FftVocoders, IdenticalChildrenGiveTheInputOneAndAHalfTimesAFrameLater) {
    const VocoderCase cases[] = {
        {"two children, 1024 / 4", [] { return twoChildVocoder(1024, 4, new FAudioNode(), new FAudioNode()); }, 1024,
         4},
        {"two children, 512 / 8", [] { return twoChildVocoder(512, 8, new FAudioNode(), new FAudioNode()); }, 512, 8},
        {"two children, 2048 / 4", [] { return twoChildVocoder(2048, 4, new FAudioNode(), new FAudioNode()); }, 2048,
         4},
        {"three children, 1024 / 4",
         [] { return threeChildVocoder(1024, 4, new FAudioNode(), new FAudioNode(), new FAudioNode()); }, 1024, 4},
    };
    const std::vector<float> input = twoTones(20000);
    for (const VocoderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<FAudioNode> node = c.make();
        const std::vector<float> out = runMono(*node, input);
        // A sample enters N - N / overlap places into the frame and leaves with the next frame's first
        // hop: N samples later.
        const auto latency = static_cast<std::size_t>(c.fftSize);
        // Once the first full frame has passed, every sample is covered by whole overlaps.
        double worst = 0.0;
        for (std::size_t i = 2 * latency; i < out.size(); ++i) {
            // For N = 1024 the first comparison is out[2048] against 1.5 * input[1024]. The same
            // factor has to hold at overlap 4 and at overlap 8.
            worst = std::max(worst, static_cast<double>(std::abs(out[i] - 1.5f * input[i - latency])));
        }
        EXPECT_LT(worst, 2e-3);
    }
}

TEST(FftVocoders, CarrierTakesTheModulatorsEnvelope) {
    // Modulator (A): noise switched on and off every 0.2 s. Carrier (B): a steady 220 Hz buzz.
    const auto gated = [](std::size_t n) {
        // Static, so the generator keeps its state from one call to the next even though the
        // lambda itself is const. The fixed seed makes the noise repeatable from run to run.
        static std::mt19937 random(3);
        std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
        const float value = noise(random);
        // 8820 samples are 0.2 s at 44100 Hz: samples 0 to 8819 carry noise, 8820 to 17639 are
        // silent, and so on.
        return (n / 8820) % 2 == 0 ? value : 0.0f;
    };
    const auto buzz = [](std::size_t n) {
        double value = 0.0;
        for (int h = 1; h <= 8; ++h) {
            value += 0.1 / h * std::sin(2.0 * std::numbers::pi * 220.0 * h * static_cast<double>(n) / rate);
        }
        return static_cast<float>(value);
    };
    const std::unique_ptr<FAudioNode> node = twoChildVocoder(1024, 4, new SourceNode(gated), new SourceNode(buzz));
    const std::vector<float> out = runMono(*node, std::vector<float>(static_cast<std::size_t>(rate), 0.0f));
    constexpr std::size_t latency = 1024;
    // Segment k of 8820 samples is on for even k; look inside each, clear of the frame's reach.
    for (std::size_t segment = 1; segment < 4; ++segment) {
        // Segment 1 leaves the vocoder at samples 9844 to 18663. The window runs from 10868 to
        // 17639, which trims 1024 samples, one frame, from either end.
        const std::size_t from = segment * 8820 + latency + 1024;
        const double level = rms(out.data() + from, 8820 - 2048);
        if (segment % 2 == 0) {
            EXPECT_GT(level, 0.02) << "segment " << segment;
            const std::vector<float> piece(out.begin() + static_cast<std::ptrdiff_t>(from),
                                           out.begin() + static_cast<std::ptrdiff_t>(from + 4096));
            // The energy sits on the carrier's harmonics, not between them.
            double onHarmonics = 0.0;
            double between = 0.0;
            for (int h = 1; h <= 6; ++h) {
                onHarmonics += std::norm(spectrumAt(piece, 220.0 * h, rate));
                // Halfway points such as 330 Hz lie 110 Hz from the nearest harmonic, about ten
                // times the 10.8 Hz resolution of a 4096-sample piece, so little harmonic energy
                // leaks into them.
                between += std::norm(spectrumAt(piece, 220.0 * h + 110.0, rate));
            }
            EXPECT_GT(onHarmonics, 10.0 * between) << "segment " << segment;
        } else {
            EXPECT_LT(level, 1e-4) << "segment " << segment;
        }
    }
}

TEST(FftVocoders, AMissingOrDisabledChildLeavesTheBlockAlone) {
    const std::vector<float> input = twoTones(2048);
    auto onlyA = std::make_unique<FAudioNodeVocoderFFT>();
    onlyA->addChild(new AffineNode(0.5f, 0.0f), -1);
    auto* disabled = new AffineNode(0.5f, 0.0f);
    auto withDisabled = twoChildVocoder(1024, 4, new AffineNode(0.5f, 0.0f), disabled);
    // The child is switched off after it has been attached, through the raw pointer kept for this
    // purpose, so the parent has to notice the state when it processes.
    disabled->setParameter(0, 0.0f);
    auto* disabledC = new AffineNode(0.5f, 0.0f);
    auto threeWithDisabled = threeChildVocoder(1024, 4, new FAudioNode(), new FAudioNode(), disabledC);
    disabledC->setParameter(0, 0.0f);
    for (FAudioNode* node :
         std::initializer_list<FAudioNode*>{onlyA.get(), withDisabled.get(), threeWithDisabled.get()}) {
        SCOPED_TRACE(node->getTypeName());
        // Exact equality: the block must come back bit for bit, without the frame of delay that a
        // working vocoder adds.
        EXPECT_EQ(runMono(*node, input), input);
    }
}

TEST(FftVocoders, FrameLengthIsTakenToTheNearestPowerOfTwo) {
    struct Case {
        float value;
        int size;
    };
    // Nearest means by plain distance: 3000 is below 3072, the midpoint of 2048 and 4096, so it
    // gives 2048. The result never goes under 16, which is why 10 gives 16 although 8 is closer.
    for (const Case c :
         {Case{1000.0f, 1024}, Case{3000.0f, 2048}, Case{10.0f, 16}, Case{700.0f, 512}, Case{0.0f, 16}}) {
        FAudioNodeVocoderFFT two;
        VAudioNodeVocoderFFT three;
        two.setParameter(FAudioNodeVocoderFFT::fftSizeId, c.value);
        three.setParameter(VAudioNodeVocoderFFT::fftSizeId, c.value);
        EXPECT_EQ(two.getFftSize(), c.size) << c.value;
        EXPECT_EQ(three.getFftSize(), c.size) << c.value;
    }
}

// A muted A leaves only the dry blend of C (which passes the input, delayed to the output's latency).
std::vector<float> blendedOutput(const std::function<void(VAudioNodeVocoderFFT&)>& configure) {
    auto node = threeChildVocoder(1024, 4, new AffineNode(0.0f, 0.0f), new FAudioNode(), new FAudioNode());
    configure(*node);
    // With a constant input the delay no longer shows once C's signal has arrived, so each output
    // sample is simply 0.5 times the blend weight.
    return runMono(*node, std::vector<float>(4096, 0.5f));
}

TEST(FftVocoders, DryBlendRisesOverTheFirstThirdOfEachHalfBlock) {
    const std::vector<float> out = blendedOutput([](VAudioNodeVocoderFFT& node) {
        node.setParameter(VAudioNodeVocoderFFT::countId, 20.0f);
        node.setParameter(VAudioNodeVocoderFFT::levelId, 0.005f);
        node.setParameter(VAudioNodeVocoderFFT::dryWeightId, 0.6f);
    });
    // The last block: C's input reached the output long ago.
    const float* block = out.data() + 4096 - 256;
    for (int i = 0; i < 128; ++i) {
        // The slope 1.8 is three times the weight 0.6, so the ramp reaches its ceiling a third of
        // the way in: 0.5906 at i = 42, then 0.6 from i = 43. The last sample of each half drops
        // to zero.
        const float weight = i < 127 ? std::min(static_cast<float>(i) * (1.0f / 128.0f) * 1.8f, 0.6f) : 0.0f;
        EXPECT_NEAR(block[i], 0.5f * weight, 1e-6f) << i;
        EXPECT_NEAR(block[128 + i], 0.5f * weight, 1e-6f) << 128 + i;
    }
}

TEST(FftVocoders, DryBlendNeedsBothControlsAndAWeight) {
    struct Case {
        const char* name;
        float count;
        float level;
        float weight;
    };
    // Each case spoils one setting of the working combination 20, 0.005 and 0.6. The limits
    // themselves are excluded: the count must exceed 15 and the level must lie strictly between
    // 0.0001 and 0.01.
    const Case cases[] = {
        {"no weight", 20.0f, 0.005f, 0.0f},
        {"count at the threshold", 15.0f, 0.005f, 0.6f},
        {"level at the upper bound", 20.0f, 0.01f, 0.6f},
        {"level at the lower bound", 20.0f, 0.0001f, 0.6f},
    };
    for (const Case& c : cases) {
        const std::vector<float> out = blendedOutput([&](VAudioNodeVocoderFFT& node) {
            node.setParameter(VAudioNodeVocoderFFT::countId, c.count);
            node.setParameter(VAudioNodeVocoderFFT::levelId, c.level);
            node.setParameter(VAudioNodeVocoderFFT::dryWeightId, c.weight);
        });
        // Covers the whole run, not just the last block, so a blend that appeared only briefly
        // would fail too.
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; })) << c.name;
    }
}

TEST(FftVocoders, BlocksAllocateNothingNorDoFrameLengthChanges) {
    auto two = twoChildVocoder(1024, 4, new FAudioNode(), new FAudioNode());
    auto three = threeChildVocoder(512, 8, new FAudioNode(), new FAudioNode(), new FAudioNode());
    // Made before counting starts, like the nodes, so that only parameter changes and processing
    // are measured.
    std::vector<float> block = twoTones(256);
    EXPECT_EQ(kestrane::testing::allocationsDuring([&] {
                  // The sizes go down as well as up, and 2048 exceeds the starting length of both
                  // nodes, so storage that grew on demand would be caught.
                  for (const float size : {1024.0f, 16.0f, 2048.0f, 128.0f}) {
                      two->setParameter(FAudioNodeVocoderFFT::fftSizeId, size);
                      three->setParameter(VAudioNodeVocoderFFT::fftSizeId, size);
                      // Twenty blocks are 5120 samples, enough to fill the longest frame twice and
                      // so reach the transform work at every size.
                      for (int i = 0; i < 20; ++i) {
                          two->processMono(block.data(), block.size());
                          three->processMono(block.data(), block.size());
                      }
                  }
              }),
              0u);
}

}  // namespace fft_vocoders_test

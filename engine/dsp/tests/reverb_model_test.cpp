#include "kestrane/dsp/ReverbModel.hpp"

#include "kestrane/testing/SignalMeasurement.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

using kestrane::dsp::ReverbModel;
using kestrane::dsp::testing::rms;

namespace reverb_model_test {

constexpr std::size_t kRate = 44100;

struct Stereo {
    std::vector<float> left, right;
    explicit Stereo(std::size_t n) : left(n, 0.0f), right(n, 0.0f) {}
};

Stereo render(ReverbModel& reverb, const Stereo& input) {
    Stereo out(input.left.size());
    reverb.processReplace(input.left.data(), input.right.data(), out.left.data(), out.right.data(), input.left.size(),
                          1);
    return out;
}

Stereo noise(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    Stereo s(n);
    for (std::size_t i = 0; i < n; ++i)
        s.left[i] = uniform(random), s.right[i] = uniform(random);
    return s;
}

Stereo impulse(std::size_t n) {
    Stereo s(n);
    s.left[0] = s.right[0] = 1.0f;
    return s;
}

// RMS of consecutive windows of `window` samples.
std::vector<double> envelope(const std::vector<float>& signal, std::size_t window) {
    std::vector<double> out;
    for (std::size_t start = 0; start + window <= signal.size(); start += window)
        out.push_back(rms(signal.data() + start, window));
    return out;
}

TEST(ReverbModel, ImpulseTailDecaysToSilence) {
    auto reverb = std::make_unique<ReverbModel>();
    const Stereo out = render(*reverb, impulse(10 * kRate));
    const auto levels = envelope(out.left, kRate / 2);
    EXPECT_GT(levels[0], 1e-3) << "the impulse must ring";
    for (std::size_t i = 2; i < levels.size(); ++i)
        EXPECT_LT(levels[i], levels[i - 1]) << "window " << i;
    EXPECT_LT(levels.back(), levels[0] * 1e-4);
}

TEST(ReverbModel, LargerRoomRingsLonger) {
    auto small = std::make_unique<ReverbModel>();
    auto large = std::make_unique<ReverbModel>();
    small->setRoomSize(0.1f);
    large->setRoomSize(0.9f);
    const double smallTail = envelope(render(*small, impulse(2 * kRate)).left, kRate).back();
    const double largeTail = envelope(render(*large, impulse(2 * kRate)).left, kRate).back();
    EXPECT_GT(largeTail, smallTail * 10.0);
}

TEST(ReverbModel, FreezeHoldsTheTailAndShutsTheInputOut) {
    auto frozen = std::make_unique<ReverbModel>();
    auto twin = std::make_unique<ReverbModel>();
    const Stereo excitation = noise(kRate / 2, 7);
    render(*frozen, excitation);
    render(*twin, excitation);
    frozen->setMode(true);
    twin->setMode(true);

    // Different input while frozen changes nothing: the combs no longer hear it.
    const Stereo a = render(*frozen, Stereo(4 * kRate));
    const Stereo b = render(*twin, noise(4 * kRate, 8));
    const auto levels = envelope(a.left, kRate / 2);
    for (double level : levels)
        EXPECT_NEAR(level, levels.front(), levels.front() * 0.2);
    EXPECT_GT(levels.back(), 1e-3);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);

    // Unfrozen again, the tail decays.
    frozen->setMode(false);
    const auto after = envelope(render(*frozen, Stereo(4 * kRate)).left, kRate / 2);
    EXPECT_LT(after.back(), levels.back() * 0.01);
}

TEST(ReverbModel, FreshModelIsWetOnly) {
    auto reverb = std::make_unique<ReverbModel>();
    Stereo input(64);
    input.left[10] = 0.7f;
    const Stereo out = render(*reverb, input);
    for (std::size_t i = 0; i < out.left.size(); ++i)
        EXPECT_EQ(out.left[i], 0.0f);  // the shortest comb is 1116 samples
}

TEST(ReverbModel, DryOnlyScalesTheInput) {
    auto reverb = std::make_unique<ReverbModel>();
    reverb->setWet(0.0f);
    reverb->setDry(0.3f);
    const Stereo input = noise(5000, 3);
    const Stereo out = render(*reverb, input);
    for (std::size_t i = 0; i < input.left.size(); ++i) {
        ASSERT_FLOAT_EQ(out.left[i], input.left[i] * 0.6f);
        ASSERT_FLOAT_EQ(out.right[i], input.right[i] * 0.6f);
    }
}

TEST(ReverbModel, ZeroWidthGivesEqualWetChannels) {
    auto reverb = std::make_unique<ReverbModel>();
    reverb->setWidth(0.0f);
    reverb->setSumInputs(false);
    const Stereo out = render(*reverb, noise(kRate, 4));
    for (std::size_t i = 0; i < out.left.size(); ++i)
        ASSERT_EQ(out.left[i], out.right[i]);
}

TEST(ReverbModel, SeparateInputsKeepASilentSideSilentAtFullWidth) {
    auto summed = std::make_unique<ReverbModel>();
    auto separate = std::make_unique<ReverbModel>();
    separate->setSumInputs(false);
    Stereo input = noise(kRate, 5);
    std::fill(input.right.begin(), input.right.end(), 0.0f);
    EXPECT_GT(rms(render(*summed, input).right.data(), kRate), 1e-3);
    EXPECT_EQ(rms(render(*separate, input).right.data(), kRate), 0.0);
}

TEST(ReverbModel, StepWalksInterleavedFrames) {
    auto planar = std::make_unique<ReverbModel>();
    auto interleaved = std::make_unique<ReverbModel>();
    const Stereo input = noise(4000, 6);
    std::vector<float> frames(2 * 4000);
    for (std::size_t i = 0; i < 4000; ++i)
        frames[2 * i] = input.left[i], frames[2 * i + 1] = input.right[i];
    std::vector<float> outFrames(frames.size());
    interleaved->processReplace(frames.data(), frames.data() + 1, outFrames.data(), outFrames.data() + 1, 4000, 2);
    const Stereo expected = render(*planar, input);
    for (std::size_t i = 0; i < 4000; ++i) {
        ASSERT_EQ(outFrames[2 * i], expected.left[i]);
        ASSERT_EQ(outFrames[2 * i + 1], expected.right[i]);
    }
}

}  // namespace reverb_model_test

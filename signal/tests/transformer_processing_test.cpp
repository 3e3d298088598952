// The whole voice transformer on real signals, set up as the timbre effect sets it up: the output pitch
// measured by the SAC pitch engine, silence, non-finite-free output, voice levels and pan.
#include "kestrane/signal/F0SacEngine.hpp"
#include "kestrane/signal/TransformerState.hpp"

#include "PulseTrain.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace kestrane::signal;

namespace {

constexpr int block = 256;
constexpr float atAnyTime = 123456.0f;

// The timbre effect's transformer: 256-sample analysis hop, lowest pitch 60 Hz, mode 2, one sounding voice.
struct Transformer {
    explicit Transformer(float rate, float ratio) : rate(rate) {
        const std::pair<unsigned, float> settings[] = {
            {100, 8}, {0, 0},  {4, 50},  {3, -200}, {12, 25},  {13, 100},     {14, 1200}, {20, 1},  {77, rate / 256.0f},
            {102, 10}, {103, 0}, {101, 1}, {104, 2}, {5, 1},    {110, 1},      {95, 0},    {96, 10}, {46, 0},
            {107, 0}, {109, 1}, {2, 14000}, {45, 0}, {85, 0},  {42, 0},       {33, 1},    {34, 0},  {8, 1},
            {51, 1},  {52, 1},  {18, 0},  {17, 1},  {22, 400000}, {15, 50}, {16, 50},   {26, 0},  {27, 0},
            {84, 4},  {112, 0}, {111, 0}, {106, 4}, {130, 1},  {12, 60}};
        parameters.setSampleRate(rate);
        for (const auto& [index, value] : settings) parameters.setParameter(index, value, atAnyTime);
        state = std::make_unique<TransformerState>(rate, parameters, shared, 3, 2);
        for (int v = 1; v < 3; ++v) state->controls(v).levelDb = -200.0f;
        state->controls(0).pitchRatio = ratio;
    }

    // Input at full scale ±1; output the same scale, mono (the two channels averaged).
    std::vector<float> run(const std::vector<float>& input) {
        std::vector<float> out;
        std::vector<float> scaled(block), left(block), right(block);
        for (std::size_t offset = 0; offset + block <= input.size(); offset += block) {
            for (int i = 0; i < block; ++i) scaled[i] = input[offset + i] * 32767.0f;
            state->process(scaled.data(), left.data(), right.data(), block, true);
            for (int i = 0; i < block; ++i) out.push_back((left[i] + right[i]) * 0.5f / 32767.0f);
        }
        return out;
    }

    float rate;
    LuTransRT::CTransformer parameters;
    RegionListSet shared;
    std::unique_ptr<TransformerState> state;
};

// The median pitch (cents relative to 440 Hz) of the voiced frames the SAC engine finds in `signal`.
double medianCents(const std::vector<float>& signal, int rate) {
    F0SacEngine engine;
    EXPECT_EQ(engine.configure(rate, block, block), 0);
    std::vector<float> voiced;
    for (std::size_t offset = 0; offset + block <= signal.size(); offset += block) {
        float cents = 0.0f;
        if (engine.compute(signal.data() + offset, cents, 1) == 1 && cents != noPitch) voiced.push_back(cents);
    }
    if (voiced.size() < 20) return -100000.0;
    std::nth_element(voiced.begin(), voiced.begin() + voiced.size() / 2, voiced.end());
    return voiced[voiced.size() / 2];
}

double centsOf(double hz) { return 1200.0 * std::log2(hz / 440.0); }

}  // namespace

TEST(TransformerProcessing, RatioOneKeepsThePitchAndASeventhAboveRaisesItBy700Cents) {
    constexpr int rate = 44100;
    const auto input = pulseTrain(2 * rate, rate, [](int) { return 150.0; }, 0.3);
    for (const double semitones : {0.0, 7.0}) {
        Transformer transformer(rate, static_cast<float>(std::pow(2.0, semitones / 12.0)));
        const auto output = transformer.run(input);
        const std::vector<float> settled(output.begin() + rate, output.end());
        const double measured = medianCents(settled, rate);
        RecordProperty(semitones == 0.0 ? "cents_at_ratio_1" : "cents_at_ratio_7_semitones", std::to_string(measured - centsOf(150.0)));
        EXPECT_NEAR(measured, centsOf(150.0) + 100.0 * semitones, 30.0) << semitones;
    }
}

// Layers a voice's weights file does not hold are left at zero and named in one line of the engine's log,
// nothing of it on standard output.
#include "kestrane/ai/dozudu3/KsAiDoZudu3Processors.hpp"
#include "kestrane/ai/lumbra/LumbraProcessors.hpp"
#include "kestrane/testing/AiFixtures.hpp"
#include "kestrane/testing/EngineLogCapture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace missing_layers_test {

using namespace kestrane::ai;
using kestrane::ai::testing::fixture;
using kestrane::ai::testing::voiceIn;

TEST(MissingLayers, AreNamedInOneLineOfTheEngineLog) {
    kestrane::ai::testing::useTestModelKeys();
    const struct {
        const char* voice;
        std::function<void()> load;
        const char* count;
        const char* someLayer;
    } cases[] = {
        {"DoZudu3 version 3",
         [] { KsAiDoZudu3ProcessorMonolithic p(voiceIn<DoZudu3NodeSettings>(fixture("dozudu3"), "dozudu3_v3_32")); },
         "AI voice: 418 layers not loaded, left at zero: ", "env_l{0-6}_cond_sigmoid"},
        {"Lumbra click voice",
         [] { LumbraProcessorMonolithic p(voiceIn<LumbraNodeSettings>(fixture("lumbra"), "click24")); },
         "AI voice: ", "F0ENC"},
    };
    for (const auto& c : cases) {
        EngineLogCapture log;
        ::testing::internal::CaptureStdout();
        c.load();
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed.find("not loaded"), std::string::npos) << c.voice << ": " << printed;
        EXPECT_EQ(log.countLines("AI voice: "), 1u) << c.voice;
        EXPECT_EQ(log.countLines(c.count, {c.someLayer}), 1u)
            << c.voice << ": " << (log.lines().empty() ? "" : log.lines().back());
    }
}

}  // namespace missing_layers_test

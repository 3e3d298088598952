// A voice whose weights file holds values that are not numbers is refused when it loads, naming the layer,
// in every family that reads weights of the engine's own format.
#include "kestrane/ai/dozudu3/KsAiDoZudu3Processors.hpp"
#include "kestrane/ai/lumbra/LumbraProcessors.hpp"
#include "kestrane/testing/AiFixtures.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace non_finite_weights_test {

using namespace kestrane::ai;
using kestrane::ai::testing::fixture;
using kestrane::ai::testing::voiceIn;

std::string refusal(const std::function<void()>& load) {
    try {
        load();
    } catch (const layers::LayerWeightsError& error) {
        return error.what();
    }
    return "accepted";
}

TEST(NonFiniteWeights, RefuseTheVoiceNamingTheLayer) {
    kestrane::ai::testing::useTestModelKeys();
    const struct {
        const char* family;
        std::function<void()> load;
        const char* layer;
    } cases[] = {
        {"Lumbra", [] { LumbraProcessorMonolithic p(voiceIn<LumbraNodeSettings>(fixture("lumbra"), "nan24")); },
         "F0ENC"},
        {"DoZudu3",
         [] { KsAiDoZudu3ProcessorMonolithic p(voiceIn<DoZudu3NodeSettings>(fixture("dozudu3"), "dozudu3_nan")); },
         "SPK_EMB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusal(c.load), std::string("ERROR: layer ") + c.layer +
                                       " refused: its weights hold values that are not finite numbers")
            << c.family;
    }
}

}  // namespace non_finite_weights_test

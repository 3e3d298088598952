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

template <class Settings>
Settings voice(const char* folder, const char* name) {
    Settings settings;
    settings.sampleRate = 48000;
    settings.modelPath = fixture(folder);
    settings.modelDescriptor = name;
    return settings;
}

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
        {"Lumbra", [] { LumbraProcessorMonolithic p(voice<LumbraNodeSettings>("lumbra", "nan24")); }, "F0ENC"},
        {"DoZudu3", [] { KsAiDoZudu3ProcessorMonolithic p(voice<DoZudu3NodeSettings>("dozudu3", "dozudu3_nan")); },
         "SPK_EMB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusal(c.load), std::string("ERROR: layer ") + c.layer +
                                       " refused: its weights hold values that are not finite numbers")
            << c.family;
    }
}

}  // namespace non_finite_weights_test

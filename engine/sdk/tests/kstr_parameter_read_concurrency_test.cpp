#include "KstrSession.hpp"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// An exposed value the audio thread changes while it applies the values set from outside.
constexpr const char* gainVoice = R"({"voice": {
  "parameters": {"items": [
    {"type": "FAudioParameter", "attributes": {"ID": "Level", "input": 0.5, "min": 0, "max": 1, "exposed": 1}}
  ]},
  "graph": {"items": [{"type": "FAudioNodeVolume", "attributes": {"ID": "gain", "volume": "@Level"}}]}
}})";

using KstrParameterReads = KstrSession;

// Reading the exposed values while the audio thread applies new ones: every read sees a value that was
// set (ThreadSanitizer watches the reads against the audio thread's writes).
TEST_F(KstrParameterReads, ValuesAndTheDescriptionAreReadSafelyWhileTheAudioThreadChangesThem) {
    ASSERT_EQ(kstrLoadVoice("gain", gainVoice, ""), 0);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        std::vector<float> samples(256, 0.1f);
        while (!stop.load()) {
            kstrProcessMonoBuffer(samples.data(), 256);
        }
    });
    std::thread setter([&] {
        for (int i = 0; !stop.load(); ++i) {
            kstrSetVoiceParameter("Level", (i % 2) == 0 ? 0.25f : 0.75f);
        }
    });
    std::vector<char> description(4096);
    for (int read = 0; read < 2000; ++read) {
        float value = -1.0f;
        ASSERT_EQ(kstrGetVoiceParameter("Level", &value), 0);
        EXPECT_TRUE(value == 0.5f || value == 0.25f || value == 0.75f) << value;
        ASSERT_EQ(kstrGetVoiceParameters(description.data(), static_cast<int>(description.size())), 0);
        EXPECT_NE(std::string(description.data()).find("\"Level\""), std::string::npos);
    }
    stop = true;
    setter.join();
    audio.join();
}

}  // namespace

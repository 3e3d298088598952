// A voice's folder given as a relative path is taken from the working directory, in every AI family.
#include "kestrane/ai/KsAiDtlnProcessor.hpp"
#include "kestrane/ai/KsAiEndToEndProcessors.hpp"
#include "kestrane/ai/dozudu3/KsAiDoZudu3Processors.hpp"
#include "kestrane/ai/luconv/LuConvProcessors.hpp"
#include "kestrane/ai/lumbra/LumbraProcessors.hpp"
#include "kestrane/testing/AiFixtures.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace relative_content_folder_test {

using namespace kestrane::ai;
using kestrane::ai::testing::fixture;

template <class Settings>
Settings voice(const char* folder, const char* name) {
    Settings settings;
    settings.sampleRate = 48000;
    settings.modelPath = folder;
    settings.modelDescriptor = name;
    return settings;
}

std::string failureOf(const std::function<void()>& load) {
    try {
        load();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "loaded";
}

// Works from the fixtures' folder, which is not the test program's, and goes back where it was.
class RelativeContentFolder : public ::testing::Test {
protected:
    void SetUp() override {
        kestrane::ai::testing::useTestModelKeys();
        std::filesystem::current_path(fixture("."));
    }
    void TearDown() override { std::filesystem::current_path(before_); }

private:
    std::filesystem::path before_ = std::filesystem::current_path();
};

TEST_F(RelativeContentFolder, IsTakenFromTheWorkingDirectoryInEveryFamily) {
    ASSERT_NE(std::filesystem::canonical(fixture(".")), std::filesystem::canonical("/proc/self/exe").parent_path());
    const struct {
        const char* family;
        std::function<void()> load;
    } cases[] = {
        {"LuConv", [] { LuConvProcessorMonolithic p(voice<LuConvSettings>("luconv", "luconv_voice")); }},
        {"Lumbra", [] { LumbraProcessorMonolithic p(voice<LumbraNodeSettings>("lumbra", "lumbra24")); }},
        {"DoZudu3", [] { KsAiDoZudu3ProcessorMonolithic p(voice<DoZudu3NodeSettings>("dozudu3", "dozudu3_v3_32")); }},
        {"EndToEnd", [] { KsAiEndToEndProcessorMonolithic p(voice<AiNodeSettings>("endtoend", "e2e_identity")); }},
        {"DTLN", [] { KsAiDtlnProcessor p(voice<AiNodeSettings>("dtln", "dtln_identity")); }},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failureOf(c.load), "loaded") << c.family;
    }
}

}  // namespace relative_content_folder_test

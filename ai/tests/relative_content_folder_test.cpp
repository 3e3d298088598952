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
using kestrane::ai::testing::voiceIn;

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
        {"LuConv", [] { LuConvProcessorMonolithic p(voiceIn<LuConvSettings>("luconv", "luconv_voice")); }},
        {"Lumbra", [] { LumbraProcessorMonolithic p(voiceIn<LumbraNodeSettings>("lumbra", "lumbra24")); }},
        {"DoZudu3", [] { KsAiDoZudu3ProcessorMonolithic p(voiceIn<DoZudu3NodeSettings>("dozudu3", "dozudu3_v3_32")); }},
        {"EndToEnd", [] { KsAiEndToEndProcessorMonolithic p(voiceIn<AiNodeSettings>("endtoend", "e2e_identity")); }},
        {"DTLN", [] { KsAiDtlnProcessor p(voiceIn<AiNodeSettings>("dtln", "dtln_identity")); }},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failureOf(c.load), "loaded") << c.family;
    }
}

}  // namespace relative_content_folder_test

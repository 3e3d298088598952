// A voice's folder given as a relative path is taken from the running program's folder, in every AI family,
// whatever the working directory.
#include "kestrane/ai/KsAiDtlnProcessor.hpp"
#include "kestrane/ai/KsAiEndToEndProcessors.hpp"
#include "kestrane/ai/dozudu3/KsAiDoZudu3Processors.hpp"
#include "kestrane/ai/luconv/LuConvProcessors.hpp"
#include "kestrane/ai/lumbra/LumbraProcessors.hpp"
#include "kestrane/testing/AiFixtures.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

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

// Works from a scratch folder, which is neither the program's nor the fixtures', and goes back where it was.
class RelativeContentFolder : public ::testing::Test {
protected:
    void SetUp() override {
        kestrane::ai::testing::useTestModelKeys();
        std::filesystem::current_path(workingDirectory_.path());
    }
    void TearDown() override { std::filesystem::current_path(before_); }

private:
    std::filesystem::path before_ = std::filesystem::current_path();
    ScratchFolder workingDirectory_;
};

// The family's fixture folder as a path relative to the test program's folder.
std::filesystem::path fromTheProgram(const char* family) {
    const std::filesystem::path program = std::filesystem::canonical("/proc/self/exe").parent_path();
    return std::filesystem::relative(std::filesystem::canonical(fixture(family)), program);
}

TEST_F(RelativeContentFolder, IsTakenFromTheProgramsFolderInEveryFamily) {
    const struct {
        const char* family;
        std::function<void(const std::filesystem::path&)> load;
    } cases[] = {
        {"luconv", [](auto& f) { LuConvProcessorMonolithic p(voiceIn<LuConvSettings>(f, "luconv_voice")); }},
        {"lumbra", [](auto& f) { LumbraProcessorMonolithic p(voiceIn<LumbraNodeSettings>(f, "lumbra24")); }},
        {"dozudu3",
         [](auto& f) { KsAiDoZudu3ProcessorMonolithic p(voiceIn<DoZudu3NodeSettings>(f, "dozudu3_v3_32")); }},
        {"endtoend", [](auto& f) { KsAiEndToEndProcessorMonolithic p(voiceIn<AiNodeSettings>(f, "e2e_identity")); }},
        {"dtln", [](auto& f) { KsAiDtlnProcessor p(voiceIn<AiNodeSettings>(f, "dtln_identity")); }},
    };
    for (const auto& c : cases) {
        const std::filesystem::path folder = fromTheProgram(c.family);
        ASSERT_TRUE(folder.is_relative()) << folder;
        ASSERT_FALSE(std::filesystem::exists(folder)) << "the working directory holds " << folder;
        EXPECT_EQ(failureOf([&] { c.load(folder); }), "loaded") << c.family;
    }
}

}  // namespace relative_content_folder_test

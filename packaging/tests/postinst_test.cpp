// The package's maintainer script as dpkg runs it after unpacking: what it tells the user about the processor's
// AVX2 and FMA, which the AI voices' fast code needs, on processors and probes the test makes up.
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/ScratchFolder.hpp"
#include "kestrane/testing/TextFile.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <utility>
#include <sys/stat.h>

namespace {

using ::testing::HasSubstr;
using kestrane::testing::ChildProcess;
using kestrane::testing::readText;

constexpr const char* kFlagsWithFma = "flags\t\t: fpu sse sse2 avx fma avx2\n";
// fma4 is AMD's other instruction set: a flag that only begins with "fma" is not FMA.
constexpr const char* kFlagsWithoutFma = "flags\t\t: fpu sse sse2 avx fma4 avx2\n";
constexpr const char* kLacks = "Kestrane: this processor lacks ";
constexpr const char* kCannotTell = "Kestrane: could not check whether this processor has AVX2 and FMA (";

// The script with the probe and the kernel's processor file it reads moved to `cpuvet` and `cpuinfo`.
std::filesystem::path scriptReading(const std::filesystem::path& folder, const std::filesystem::path& cpuvet,
                                    const std::filesystem::path& cpuinfo) {
    std::string script = readText(KESTRANE_POSTINST);
    for (const auto& [line, moved] : {std::pair{std::string("cpuvet=/usr/lib/kestrane/Cpuvet\n"), cpuvet},
                                      std::pair{std::string("cpuinfo=/proc/cpuinfo\n"), cpuinfo}}) {
        const auto at = script.find(line);
        EXPECT_NE(at, std::string::npos) << "the script no longer names its file with " << line;
        if (at != std::string::npos)
            script.replace(at, line.size(), line.substr(0, line.find('=') + 1) + "'" + moved.string() + "'\n");
    }
    const auto path = folder / "postinst";
    std::ofstream(path) << script;
    return path;
}

// What the script prints when dpkg runs it with `argument`; its status must be 0 whatever it found.
std::string postinstOutput(const std::filesystem::path& script, const std::string& argument = "configure") {
    const auto log = script.parent_path() / "postinst.log";
    EXPECT_EQ(ChildProcess::run({"/bin/sh", script.string(), argument}, log), 0) << readText(log);
    return readText(log);
}

struct Probe {
    const char* name;
    // The made-up Cpuvet's shell commands; empty: there is none.
    std::string cpuvet;
    // The kernel's processor file; empty: there is none.
    std::string cpuinfo;
    // What the user is told: nothing, or the sentence that begins so and holds `detail`.
    const char* told;
    std::string detail;
};

void PrintTo(const Probe& probe, std::ostream* out) { *out << probe.name; }

class PostinstProcessorCheck : public ::testing::TestWithParam<Probe> {};

TEST_P(PostinstProcessorCheck, WarnsOnlyOfWhatTheProcessorLacksAndSaysWhenItCannotTell) {
    const auto& probe = GetParam();
    ScratchFolder folder;
    const auto cpuvet = folder.path() / "Cpuvet";
    if (!probe.cpuvet.empty()) {
        std::ofstream(cpuvet) << "#!/bin/sh\n" << probe.cpuvet << "\n";
        ::chmod(cpuvet.c_str(), 0755);
    }
    const auto cpuinfo = folder.path() / "cpuinfo";
    if (!probe.cpuinfo.empty())
        std::ofstream(cpuinfo) << "processor\t: 0\n" << probe.cpuinfo;

    const auto output = postinstOutput(scriptReading(folder.path(), cpuvet, cpuinfo));
    if (probe.told == nullptr) {
        EXPECT_EQ(output, "");
    } else {
        EXPECT_EQ(output.rfind(probe.told, 0), 0u) << output;
        EXPECT_THAT(output, HasSubstr(probe.detail));
        // One sentence, once.
        EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    }
}

const std::string kBoth = "echo 'VInstructionSet CPU: Test'; echo 'AVX: Yes'; echo 'AVX2: Yes'; exit 1";
const std::string kAvxAlone = "echo 'VInstructionSet CPU: Test'; echo 'AVX: Yes'; echo 'AVX2: No'; exit 0";

INSTANTIATE_TEST_SUITE_P(
    Cases, PostinstProcessorCheck,
    ::testing::Values(
        Probe{"Avx2AndFma", kBoth, kFlagsWithFma, nullptr, ""},
        // The probe's lines as a console in text mode gets them.
        Probe{"Avx2AndFmaInCrLfLines", "printf 'VInstructionSet CPU: Test\\r\\nAVX: Yes\\r\\nAVX2: Yes\\r\\n'; exit 1",
              kFlagsWithFma, nullptr, ""},
        Probe{"NoAvx2", kAvxAlone, kFlagsWithFma, kLacks, "lacks AVX2. "},
        Probe{"NoFma", kBoth, kFlagsWithoutFma, kLacks, "lacks FMA. "},
        Probe{"NeitherAvx2NorFma", kAvxAlone, kFlagsWithoutFma, kLacks, "lacks AVX2 and FMA. "},
        Probe{"ProbeCrashes", "kill -SEGV $$", kFlagsWithFma, kCannotTell, "/Cpuvet ended with status 139)"},
        Probe{"ProbeMissing", "", kFlagsWithFma, kCannotTell, "/Cpuvet is missing)"},
        Probe{"ProbeSaysNothingOfAvx2", "echo 'VInstructionSet CPU: Test'; exit 0", kFlagsWithFma,
              kCannotTell, "/Cpuvet gave no answer for AVX2)"},
        Probe{"NoProcessorFlags", kBoth, "", kCannotTell, "/cpuinfo lists no processor flags)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Postinst, ThisProcessorIsJudgedAsTheVoicesJudgeItAndOnlyConfiguringChecksIt) {
    ScratchFolder folder;
    const auto script = scriptReading(folder.path(), KESTRANE_CPUVET_PROGRAM, "/proc/cpuinfo");
    __builtin_cpu_init();
    const bool fast = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    const auto output = postinstOutput(script);
    EXPECT_EQ(output.find(kCannotTell), std::string::npos) << output;
    EXPECT_EQ(output.find(kLacks) != std::string::npos, !fast) << output;
    for (const char* argument : {"abort-upgrade", "abort-remove", "triggered"})
        EXPECT_EQ(postinstOutput(scriptReading(folder.path(), folder.path() / "none", "/none"), argument), "")
            << argument;
}

}  // namespace

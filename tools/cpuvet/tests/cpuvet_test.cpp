/*
 * Checks the AVX decision twice: on hand-made CpuFeatures, which give the same result on any
 * machine, and by running the built program on the real processor. The second test compares the
 * printed answers and the exit code with the compiler's runtime, and the brand with /proc/cpuinfo.
 */
#include "InstructionSet.hpp"

#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/ScratchFolder.hpp"
#include "kestrane/testing/TextFile.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

namespace {

constexpr std::uint32_t kAvx = 1U << 28, kOsxsave = 1U << 27, kAvx2 = 1U << 5;

struct Verdict {
    const char* name;
    std::uint32_t leaf1Ecx, leaf7Ebx;
    // Bit 1 is the SSE state and bit 2 the AVX state: 0x7 has both, 0x3 lacks AVX and 0x4 lacks
    // SSE.
    std::uint64_t xcr0;
    bool avx, avx2;
};

class AvxVerdict : public ::testing::TestWithParam<Verdict> {};

TEST_P(AvxVerdict, NeedsTheBitAndTheOperatingSystemsSupport) {
    const auto& c = GetParam();
    CpuFeatures cpu;
    cpu.leaf1Ecx = c.leaf1Ecx;
    cpu.leaf7Ebx = c.leaf7Ebx;
    cpu.enabledRegisterState = c.xcr0;
    EXPECT_EQ(hasAvx(cpu), c.avx);
    EXPECT_EQ(hasAvx2(cpu), c.avx2);
}

// Avx2BitAlone expects no AVX but AVX2, because hasAvx2 doesn't look at the AVX bit; main joins
// the two answers for its exit code.
INSTANTIATE_TEST_SUITE_P(
    Cases, AvxVerdict,
    ::testing::Values(Verdict{"Both", kAvx | kOsxsave, kAvx2, 0x7, true, true},
                      Verdict{"AvxWithoutLeaf7", kAvx | kOsxsave, 0, 0x7, true, false},
                      Verdict{"NoOsxsave", kAvx, kAvx2, 0x7, false, false},
                      Verdict{"AvxStateNotSaved", kAvx | kOsxsave, kAvx2, 0x3, false, false},
                      Verdict{"SseStateNotSaved", kAvx | kOsxsave, kAvx2, 0x4, false, false},
                      Verdict{"Avx2BitAlone", kOsxsave, kAvx2, 0x7, false, true},
                      Verdict{"Nothing", 0, 0, 0, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

std::string cpuinfoModelName() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("model name", 0) == 0)
            return line.substr(line.find(':') + 2);
    return {};
}

TEST(Probe, PrintsThisProcessorsBrandAndAnswersAsTheCompilersRuntimeDoes) {
    ScratchFolder folder;
    const auto output = folder.path() / "out.txt";
    // The program's main takes no parameters, so the two extra arguments must change nothing.
    const int status = kestrane::testing::ChildProcess::run({KESTRANE_CPUVET_PROGRAM, "ignored", "--x"}, output);
    __builtin_cpu_init();
    const bool avx = __builtin_cpu_supports("avx");
    const bool avx2 = __builtin_cpu_supports("avx2");
    const std::string text = kestrane::testing::readText(output);

    std::smatch m;
    // regex_match has to cover the whole output, so an extra line or a missing final line break
    // fails too.
    ASSERT_TRUE(std::regex_match(text, m, std::regex("VInstructionSet CPU: (.*)\nAVX: (Yes|No)\nAVX2: (Yes|No)\n")))
        << text;
    // The kernel trims the brand's blanks; the probe keeps them.
    const std::string brand = std::regex_replace(m[1].str(), std::regex("^ +| +$"), "");
    EXPECT_EQ(brand, cpuinfoModelName());
    EXPECT_EQ(m[2].str(), avx ? "Yes" : "No");
    EXPECT_EQ(m[3].str(), avx2 ? "Yes" : "No");
    EXPECT_EQ(status, avx && avx2 ? 1 : 0);
}

}  // namespace

#pragma once

#include <cstdint>
#include <string>

// What the processor reports about itself through CPUID, and what the operating system enables of it.
struct CpuFeatures {
    std::int32_t highestStandardLeaf = 0;
    std::uint32_t highestExtendedLeaf = 0;
    std::string brand;
    std::uint32_t leaf1Ecx = 0;  // 0 when leaf 1 is not offered
    std::uint32_t leaf7Ebx = 0;  // 0 when leaf 7 is not offered
    // The register state the OS saves on a context switch (XCR0), 0 when XGETBV may not be used.
    std::uint64_t enabledRegisterState = 0;
};

// AVX instructions run only where the processor has them and the OS saves the SSE and AVX registers
// (OSXSAVE set, XCR0 bits 1 and 2): the bits alone would say yes on an OS that faults on them.
inline bool osSavesAvxState(const CpuFeatures& cpu) {
    constexpr std::uint32_t kOsxsave = 1U << 27;
    constexpr std::uint64_t kSseAndAvxState = 0x6;
    return (cpu.leaf1Ecx & kOsxsave) != 0 && (cpu.enabledRegisterState & kSseAndAvxState) == kSseAndAvxState;
}

inline bool hasAvx(const CpuFeatures& cpu) { return (cpu.leaf1Ecx & (1U << 28)) != 0 && osSavesAvxState(cpu); }

inline bool hasAvx2(const CpuFeatures& cpu) { return (cpu.leaf7Ebx & (1U << 5)) != 0 && osSavesAvxState(cpu); }

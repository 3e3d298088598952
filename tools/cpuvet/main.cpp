// Cpuvet: tells the installer whether AVX and AVX2 can be used here, in three lines and the exit code
// (1 when both can).
#include "InstructionSet.hpp"

#include <cpuid.h>

#include <cstring>
#include <iostream>

namespace {

struct Registers {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
};

Registers cpuid(unsigned leaf) {
    Registers r;
    // Subleaf 0 is given explicitly: leaf 7 picks its table by ECX, so a leftover value there
    // could return other bits.
    __cpuid_count(leaf, 0, r.eax, r.ebx, r.ecx, r.edx);
    return r;
}

std::uint64_t readXcr0() {
    unsigned low = 0, high = 0;
    asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    // XGETBV returns the register in two halves. The high half is widened before the shift, since
    // shifting a 32-bit value by 32 is undefined.
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

class VInstructionSet {
public:
    VInstructionSet() {
        // The highest leaf is read first because a leaf above it gives no meaningful answer. A
        // skipped leaf leaves its field 0, which hasAvx and hasAvx2 read as no.
        cpu_.highestStandardLeaf = static_cast<std::int32_t>(cpuid(0).eax);
        if (cpu_.highestStandardLeaf >= 1)
            cpu_.leaf1Ecx = cpuid(1).ecx;
        if (cpu_.highestStandardLeaf >= 7)
            cpu_.leaf7Ebx = cpuid(7).ebx;
        // XGETBV itself faults unless the OS has switched it on.
        if ((cpu_.leaf1Ecx & (1U << 27)) != 0)
            cpu_.enabledRegisterState = readXcr0();
        cpu_.highestExtendedLeaf = cpuid(0x80000000U).eax;
        if (cpu_.highestExtendedLeaf >= 0x80000004U) {
            // Three leaves of 16 bytes fill at most 48; the 49th byte stays zero and ends the
            // string even when the brand uses them all.
            char brand[49] = {};
            for (unsigned i = 0; i < 3; ++i) {
                const auto r = cpuid(0x80000002U + i);
                const unsigned words[4] = {r.eax, r.ebx, r.ecx, r.edx};
                std::memcpy(brand + 16 * i, words, sizeof(words));
            }
            cpu_.brand = brand;
        }
    }
    const CpuFeatures& features() const { return cpu_; }

private:
    CpuFeatures cpu_;
};

const VInstructionSet instructionSet;

}  // namespace

int main() {
    const auto& cpu = instructionSet.features();
    std::cout << "VInstructionSet CPU: " << cpu.brand << std::endl;
    std::cout << "AVX: " << (hasAvx(cpu) ? "Yes" : "No") << std::endl;
    std::cout << "AVX2: " << (hasAvx2(cpu) ? "Yes" : "No") << std::endl;
    return hasAvx(cpu) && hasAvx2(cpu) ? 1 : 0;
}

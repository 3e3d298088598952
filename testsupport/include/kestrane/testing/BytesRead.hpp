#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace kestrane::testing {

// Bytes this process has read through read-like system calls so far (the kernel's rchar count): a test
// compares it before and after a call to show that the call left a file unread.
inline std::uint64_t bytesReadByThisProcess() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    return UINT64_MAX;  // unknown: any comparison made with it fails
}

}  // namespace kestrane::testing

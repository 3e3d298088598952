#pragma once

#include <memory>

namespace kestrane::tflite {

class OpContext;

// One operator bound to its tensors: all checks and every size were settled when it was prepared, so
// running it only computes. It returns false when data met at run time (an index) is out of range.
class Kernel {
public:
    virtual ~Kernel() = default;
    virtual bool run() noexcept = 0;
};

using PrepareKernel = std::unique_ptr<Kernel> (*)(OpContext&);

struct KernelEntry {
    int code;
    int maxVersion;
    PrepareKernel prepare;
};

// Null when this interpreter has no kernel for the code.
const KernelEntry* findKernel(int code);

}  // namespace kestrane::tflite

#pragma once

#include "kestrane/tflite/Model.hpp"
#include "kestrane/tflite/Tensor.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kestrane::tflite {

class Kernel;
struct KernelEntry;

// Runs the main graph of a checked model on one thread. Construction resolves every operator (an operator
// this interpreter lacks is refused by name); allocateTensors checks every operator's operands and output
// shapes and gives each tensor its place in one arena; invoke then runs the graph without allocating.
class Interpreter {
public:
    explicit Interpreter(Model model);
    ~Interpreter();
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    void allocateTensors();
    // Every variable tensor (recurrent state) back to zero, as between independent streams.
    void resetVariableTensors();
    // False when an operator met data it cannot run on (an index out of range); the outputs then hold
    // nothing usable for this call.
    bool invoke() noexcept;

    const std::vector<std::int32_t>& inputs() const { return model_.inputs(); }
    const std::vector<std::int32_t>& outputs() const { return model_.outputs(); }
    std::size_t tensorCount() const { return tensors_.size(); }
    const Tensor& tensor(std::size_t index) const { return tensors_.at(index); }

    // The tensor's elements when the index is valid, the tensor has T's type and is allocated; else null.
    template <typename T>
    T* typedTensor(std::int64_t index) noexcept {
        if (index < 0 || static_cast<std::size_t>(index) >= tensors_.size()) return nullptr;
        const Tensor& t = tensors_[static_cast<std::size_t>(index)];
        return t.type == elementTypeOf<T>() && t.data != nullptr ? t.as<T>() : nullptr;
    }

private:
    void placeTensors();
    void loadConstants();

    Model model_;
    std::vector<Tensor> tensors_;
    std::vector<const KernelEntry*> entries_;
    std::vector<std::unique_ptr<Kernel>> kernels_;
    std::vector<std::byte> arena_;
    bool allocated_ = false;
};

}  // namespace kestrane::tflite

#pragma once

#include "kestrane/ai/OnnxModel.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestrane::ai {

// An ONNX network run frame by frame with its input tensors, whose recurrent states are fed back from
// outputs to inputs through configured (input position, output position) pairs. Positions and sizes a
// configuration names are checked against the network's own tensors before anything relies on them.
class OnnxStatefulModel {
public:
    using StatePairs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

    // A recurrent state value beyond this (or not finite) is a fault of the model.
    static constexpr float maxSaneState = 1.0e6f;

    // owner names the node in refusals and in the log ("<owner> => ...").
    OnnxStatefulModel(std::unique_ptr<OnnxModel> model, std::string owner);

    // How many elements a tensor must hold.
    struct Size {
        std::size_t count;
        bool exact = false;  // else at least count
    };

    // std::runtime_error "<owner> => <what> ..." unless the position exists and holds the element type and
    // the size.
    void requireInput(std::uint64_t position, ONNXTensorElementDataType type, Size size, const std::string& what) const;
    void requireFloatInput(std::uint64_t position, Size size, const std::string& what) const {
        requireInput(position, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, size, what);
    }
    void requireFloatOutput(std::uint64_t position, Size size, const std::string& what) const;
    // Every pair a float input and a float output of as many values.
    void requireStatePairs(const StatePairs& states) const;

    float* floatInput(std::uint64_t position) { return inputs_[position].GetTensorMutableData<float>(); }
    std::int32_t* intInput(std::uint64_t position) { return inputs_[position].GetTensorMutableData<std::int32_t>(); }
    std::int64_t inputCount(std::uint64_t position) const { return counts_[position]; }
    // Zeros into the input, from what construction learnt of it: a model that faults is cleared on the audio
    // thread, where asking the runtime for a tensor's type allocates.
    void clearInput(std::uint64_t position);

    const std::vector<Ort::Value>& run() { return model_->run(inputs_); }

    // Copies each state output to its input; when one value is out of bounds all of them start again from
    // zeros instead (logged once), since a state that is not finite would spoil every later run.
    void feedBackStates(const std::vector<Ort::Value>& outputs, const StatePairs& states);

    OnnxModel& model() { return *model_; }

private:
    [[noreturn]] void refuse(const std::string& what) const;

    std::unique_ptr<OnnxModel> model_;
    std::string owner_;
    std::vector<Ort::Value> inputs_;
    std::vector<std::int64_t> counts_;
    // Each input's storage and its size in bytes, which stay as construction found them.
    std::vector<std::pair<void*, std::size_t>> inputBytes_;
    bool stateResetLogged_ = false;
};

}  // namespace kestrane::ai

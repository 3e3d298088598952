#include "kestrane/ai/OnnxStatefulModel.hpp"

#include "kestrane/core/EngineLog.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace kestrane::ai {

OnnxStatefulModel::OnnxStatefulModel(std::unique_ptr<OnnxModel> model, std::string owner)
    : model_(std::move(model)), owner_(std::move(owner)) {
    model_->initInputs(inputs_, counts_);
    inputBytes_.reserve(inputs_.size());
    for (std::size_t position = 0; position < inputs_.size(); ++position) {
        const auto count = static_cast<std::size_t>(counts_[position]);
        const bool isFloat =
            inputs_[position].GetTensorTypeAndShapeInfo().GetElementType() == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
        inputBytes_.emplace_back(inputs_[position].GetTensorMutableRawData(),
                                 count * (isFloat ? sizeof(float) : sizeof(std::int32_t)));
    }
}

void OnnxStatefulModel::refuse(const std::string& what) const { throw std::runtime_error(owner_ + " => " + what); }

namespace {

bool fits(std::size_t count, OnnxStatefulModel::Size size) {
    return size.exact ? count == size.count : count >= size.count;
}

std::string sizeText(OnnxStatefulModel::Size size) {
    return (size.exact ? "exactly " : "at least ") + std::to_string(size.count);
}

}  // namespace

void OnnxStatefulModel::requireInput(std::uint64_t position, ONNXTensorElementDataType type, Size size,
                                     const std::string& what) const {
    if (position >= inputs_.size()) {
        refuse(what + " is input " + std::to_string(position) + " of a model with " + std::to_string(inputs_.size()) +
               " inputs");
    }
    const char* typeName = type == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT ? " floats" : " 32-bit integers";
    if (inputs_[position].GetTensorTypeAndShapeInfo().GetElementType() != type ||
        !fits(static_cast<std::size_t>(counts_[position]), size)) {
        refuse(what + " (input " + std::to_string(position) + ") must hold " + sizeText(size) + typeName);
    }
}

void OnnxStatefulModel::requireFloatOutput(std::uint64_t position, Size size, const std::string& what) const {
    Ort::Session& session = model_->session();
    if (position >= session.GetOutputCount()) {
        refuse(what + " is output " + std::to_string(position) + " of a model with " +
               std::to_string(session.GetOutputCount()) + " outputs");
    }
    const Ort::TypeInfo type = session.GetOutputTypeInfo(position);
    const auto tensor = type.GetTensorTypeAndShapeInfo();
    // A size the runtime decides at each run is no size a configuration can be checked against.
    std::size_t count = 1;
    for (const std::int64_t dimension : tensor.GetShape()) {
        count = dimension > 0 ? count * static_cast<std::size_t>(dimension) : 0;
    }
    if (tensor.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT || count == 0 || !fits(count, size)) {
        refuse(what + " (output " + std::to_string(position) + ") must hold " + sizeText(size) + " floats");
    }
}

void OnnxStatefulModel::requireStatePairs(const StatePairs& states) const {
    for (const auto& [in, out] : states) {
        requireFloatInput(in, {0}, "a state");
        requireFloatOutput(out, {static_cast<std::size_t>(counts_[in]), true}, "a state");
    }
}

void OnnxStatefulModel::clearInput(std::uint64_t position) {
    const auto& [storage, bytes] = inputBytes_[position];
    std::memset(storage, 0, bytes);
}

void OnnxStatefulModel::feedBackStates(const std::vector<Ort::Value>& outputs, const StatePairs& states) {
    const bool sane = std::all_of(states.begin(), states.end(), [&](const auto& state) {
        const float* values = outputs[state.second].template GetTensorData<float>();
        return std::all_of(values, values + counts_[state.first],
                           [](float value) { return std::abs(value) <= maxSaneState; });
    });
    for (const auto& [in, out] : states) {
        if (sane) {
            std::copy_n(outputs[out].GetTensorData<float>(), counts_[in], floatInput(in));
        } else {
            std::fill_n(floatInput(in), counts_[in], 0.0f);
        }
    }
    if (!sane && !stateResetLogged_) {
        stateResetLogged_ = true;
        core::EngineLog::queueWarning(owner_ +
                                      " => a recurrent state is not finite or beyond 1e6; the model's states start "
                                      "again from zeros");
    }
}

}  // namespace kestrane::ai

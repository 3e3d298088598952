#pragma once

// The test models the fixture script writes and the calls it lists for each (cases.json), with every graph
// input's values as the bytes of its tensor, in the order of the graph's inputs, for whatever runs them.
#include "kestrane/json/Json.hpp"
#include "kestrane/tflite/Model.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrane::tflite::testing {

struct ModelCall {
    bool reset = false;  // the recurrent state is reset before the call
    std::vector<std::vector<std::byte>> inputs;
};

struct ModelCase {
    std::string name;
    std::vector<std::uint8_t> model;
    std::vector<ModelCall> calls;
};

inline std::vector<std::uint8_t> readFixtureFile(const std::string& folder, const std::string& name) {
    std::ifstream in(folder + "/" + name, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the test model file " + folder + "/" + name);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

template <typename T>
std::vector<std::byte> bytesOf(const nlohmann::json& values) {
    std::vector<std::byte> bytes(values.size() * sizeof(T));
    for (std::size_t i = 0; i < values.size(); ++i) {
        const T value = values[i].get<T>();
        std::memcpy(bytes.data() + i * sizeof(T), &value, sizeof(T));
    }
    return bytes;
}

inline std::vector<ModelCase> readModelCases(const std::string& folder) {
    std::ifstream in(folder + "/cases.json");
    if (!in) throw std::runtime_error("cannot read " + folder + "/cases.json");
    std::vector<ModelCase> cases;
    for (const auto& entry : nlohmann::json::parse(in)) {
        ModelCase modelCase{entry["name"].get<std::string>(), readFixtureFile(folder, entry["model"]), {}};
        const Model model = Model::fromBuffer(modelCase.model);
        for (const auto& step : entry["steps"]) {
            ModelCall call{step["reset"].get<bool>(), {}};
            for (const std::int32_t input : model.inputs()) {
                const auto& values = step["inputs"].at(std::to_string(input));
                const bool integral = model.tensors()[static_cast<std::size_t>(input)].fileType ==
                                      static_cast<int>(ElementType::Int32);
                call.inputs.push_back(integral ? bytesOf<std::int32_t>(values) : bytesOf<float>(values));
            }
            modelCase.calls.push_back(std::move(call));
        }
        cases.push_back(std::move(modelCase));
    }
    return cases;
}

}  // namespace kestrane::tflite::testing

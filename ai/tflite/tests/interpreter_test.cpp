/*
 * Runs fixture models through the interpreter and checks their results, the refusal of corrupted
 * files, and the limits on invoking and typed tensor access. Expected values come from JSON files
 * beside the models, keyed by tensor index. The tests that need a ready interpreter go through
 * load, which builds the model and allocates its tensors; fill and compare then move values
 * between the JSON and the tensors.
 */
#include "kestrane/json/Json.hpp"
#include "kestrane/tflite/Interpreter.hpp"
#include "kestrane/tflite/ModelError.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>

namespace kestrane::tflite {
namespace interpreter_test {

const std::string kFixtures = KESTRANE_TFLITE_FIXTURES;

// A missing file is recorded as a failure but does not stop the caller, which then gets an empty
// vector.
std::vector<std::uint8_t> readFile(const std::string& name) {
    std::ifstream in(kFixtures + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

nlohmann::json readJson(const std::string& name) {
    std::ifstream in(kFixtures + "/" + name);
    return nlohmann::json::parse(in);
}

// The file's bytes with the interpreter that reads them in place.
struct Loaded {
    // Declared before the interpreter so that it is destroyed after it; the interpreter must never
    // outlive the bytes it reads.
    std::vector<std::uint8_t> bytes;
    std::unique_ptr<Interpreter> interpreter;
};

Loaded load(std::vector<std::uint8_t> bytes) {
    Loaded loaded{std::move(bytes), nullptr};
    // Built from the member, not the parameter, which has been moved from. Returning or moving
    // Loaded later keeps the vector's heap buffer, so the model's view of the bytes stays valid.
    loaded.interpreter = std::make_unique<Interpreter>(Model::fromBuffer(loaded.bytes));
    loaded.interpreter->allocateTensors();
    return loaded;
}

// The ASSERT checks leave only this function, not the calling test, so after a mismatch the test
// goes on with the tensor unfilled.
template <typename T>
void fill(Interpreter& interpreter, int index, const nlohmann::json& values) {
    T* data = interpreter.typedTensor<T>(index);
    ASSERT_NE(data, nullptr) << "tensor " << index;
    // Checked before the loop, since a longer JSON array would write past the tensor.
    ASSERT_EQ(values.size(), interpreter.tensor(static_cast<std::size_t>(index)).elementCount);
    for (std::size_t i = 0; i < values.size(); ++i) data[i] = values[i].get<T>();
}

template <typename T>
void compare(Interpreter& interpreter, int index, const nlohmann::json& expected) {
    const T* data = interpreter.typedTensor<T>(index);
    ASSERT_NE(data, nullptr) << "tensor " << index;
    ASSERT_EQ(expected.size(), interpreter.tensor(static_cast<std::size_t>(index)).elementCount);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const double reference = expected[i].get<double>();
        // The tolerance is relative above magnitude 1 and absolute below it: a reference of 200
        // allows 0.002, one of 0.01 allows 0.00001. Integers below 100000 in magnitude must
        // therefore match exactly.
        EXPECT_NEAR(static_cast<double>(data[i]), reference, 1e-5 * std::max(1.0, std::fabs(reference))) << "element " << i;
    }
}

TEST(TfLiteInterpreter, EveryOperatorMatchesTheDoublePrecisionReference) {
    const auto cases = readJson("cases.json");
    // Keeps a truncated or empty case list from passing with little or nothing checked.
    ASSERT_GT(cases.size(), 40u);
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase["name"].get<std::string>());
        Loaded loaded = load(readFile(testCase["model"]));
        Interpreter& interpreter = *loaded.interpreter;
        for (const auto& step : testCase["steps"]) {
            // One interpreter serves all the steps of a case, so recurrent state carries from step
            // to step unless the step asks for a reset.
            if (step["reset"].get<bool>()) interpreter.resetVariableTensors();
            for (const auto& [key, values] : step["inputs"].items()) {
                // The keys are tensor indices written as text, not positions in the input list.
                const int index = std::stoi(key);
                if (interpreter.tensor(static_cast<std::size_t>(index)).type == ElementType::Int32) {
                    fill<std::int32_t>(interpreter, index, values);
                } else {
                    fill<float>(interpreter, index, values);
                }
            }
            ASSERT_TRUE(interpreter.invoke());
            for (const auto& [key, values] : step["outputs"].items()) {
                const int index = std::stoi(key);
                if (interpreter.tensor(static_cast<std::size_t>(index)).type == ElementType::Int32) {
                    compare<std::int32_t>(interpreter, index, values);
                } else {
                    compare<float>(interpreter, index, values);
                }
            }
        }
    }
}

TEST(TfLiteInterpreter, CorruptedFilesAreRefusedWithTheirReason) {
    const auto table = readJson("corrupt.json");
    ASSERT_GT(table.size(), 40u);
    for (const auto& entry : table) {
        SCOPED_TRACE(entry["name"].get<std::string>());
        try {
            // Covers both building the model and allocating its tensors, so the refusal may come
            // from either. An exception other than ModelError is not caught here and fails the
            // whole test.
            load(readFile(entry["file"]));
            ADD_FAILURE() << "loaded";
        } catch (const ModelError& error) {
            // The expected reason need only appear somewhere within the message.
            EXPECT_NE(std::string(error.what()).find(entry["error"].get<std::string>()), std::string::npos) << error.what();
        }
    }
}

TEST(TfLiteInterpreter, GatherIndicesOutOfRangeFailTheCallInsteadOfReadingPastTheTable) {
    Loaded loaded = load(readFile("gather_indices_input.tflite"));
    Interpreter& interpreter = *loaded.interpreter;
    std::int32_t* indices = interpreter.typedTensor<std::int32_t>(interpreter.inputs()[0]);
    ASSERT_NE(indices, nullptr);
    // The call with 2 and 0 must succeed first, which shows that the failures below come from the
    // changed index alone.
    indices[0] = 2;
    indices[1] = 0;
    EXPECT_TRUE(interpreter.invoke());
    // The first entry stays at its accepted value while the second goes just above it, below zero
    // and far beyond. The same interpreter is reused, so each call must refuse afresh.
    for (const std::int32_t wrong : {3, -1, 1 << 30}) {
        indices[1] = wrong;
        EXPECT_FALSE(interpreter.invoke()) << wrong;
    }
}

TEST(TfLiteInterpreter, TypedAccessYieldsNothingForAnotherTypeOrIndex) {
    Loaded loaded = load(readFile("fully_connected_tanh.tflite"));
    Interpreter& interpreter = *loaded.interpreter;
    const int input = interpreter.inputs()[0];
    EXPECT_NE(interpreter.typedTensor<float>(input), nullptr);
    EXPECT_EQ(interpreter.typedTensor<std::int32_t>(input), nullptr);
    EXPECT_EQ(interpreter.typedTensor<float>(-1), nullptr);
    // Indices run from 0, so the tensor count is the first one past the end.
    EXPECT_EQ(interpreter.typedTensor<float>(static_cast<std::int64_t>(interpreter.tensorCount())), nullptr);
}

// Until allocateTensors has run, invoke reports failure by its return value and typed access
// yields null, without throwing.
TEST(TfLiteInterpreter, InvokeBeforeAllocationFails) {
    const auto bytes = readFile("fully_connected_tanh.tflite");
    Interpreter interpreter(Model::fromBuffer(bytes));
    EXPECT_FALSE(interpreter.invoke());
    EXPECT_EQ(interpreter.typedTensor<float>(interpreter.inputs()[0]), nullptr);
}

}  // namespace kestrane::tflite

}  // namespace interpreter_test

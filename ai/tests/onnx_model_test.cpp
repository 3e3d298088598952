/*
 * Loads small fixture models into OnnxModel and checks the round trip a caller makes: initInputs
 * builds the tensors, the caller writes values straight into them, and run hands back the outputs.
 * initInputs has to come before the first run, because run takes the tensors it made. The same
 * tensors then serve one run after another, so a test changes values in place and runs again.
 * Models that cannot be loaded or prepared must fail with an exception whose type or text is
 * pinned here.
 */
#include "kestrane/ai/AesFile.hpp"
#include "kestrane/ai/OnnxModel.hpp"
#include "kestrane/testing/AiFixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace onnx_model_test {

using kestrane::ai::OnnxModel;
using kestrane::ai::testing::fixture;

class OnnxModelTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the keys are set when a test opens an
    // encrypted .dat fixture.
    static void SetUpTestSuite() { kestrane::ai::testing::useTestModelKeys(); }
};

// Copies the elements out as one flat list, whatever the shape. The tensor must hold floats, since
// GetTensorData does not convert. The copy also keeps its values when a later run writes to the
// same output buffer.
std::vector<float> floats(const Ort::Value& value) {
    const auto* data = value.GetTensorData<float>();
    return {data, data + value.GetTensorTypeAndShapeInfo().GetElementCount()};
}

TEST_F(OnnxModelTest, PreparesOneZeroedTensorPerInputInInputOrder) {
    OnnxModel model(fixture("mixed_inputs.dat"), 1, true);
    std::vector<Ort::Value> values;
    // The stale 99 shows that initInputs replaces the counts: appending would give 99, 6, 4, 5.
    std::vector<std::int64_t> counts{99};
    model.initInputs(values, counts);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(counts, (std::vector<std::int64_t>{6, 4, 5}));
    EXPECT_EQ(values[0].GetTensorTypeAndShapeInfo().GetElementType(), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
    EXPECT_EQ(values[1].GetTensorTypeAndShapeInfo().GetElementType(), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
    EXPECT_EQ(values[2].GetTensorTypeAndShapeInfo().GetElementType(), ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32);
    EXPECT_EQ(floats(values[0]), std::vector<float>(6, 0.0f));
    const auto* ints = values[2].GetTensorData<std::int32_t>();
    EXPECT_TRUE(std::all_of(ints, ints + 5, [](std::int32_t v) { return v == 0; }));

    // Written through the views, the data reach the run.
    values[1].GetTensorMutableData<float>()[2] = 3.5f;
    // Index 4 is the last of the five integers, so a buffer prepared too short would show here.
    // The model returns its inputs as outputs in the same order, which is why the values are
    // looked for at the same places below.
    values[2].GetTensorMutableData<std::int32_t>()[4] = -7;
    const std::vector<Ort::Value>& outputs = model.run(values);
    ASSERT_EQ(outputs.size(), 3u);
    EXPECT_EQ(floats(outputs[1]), (std::vector<float>{0, 0, 3.5f, 0}));
    EXPECT_EQ(outputs[2].GetTensorData<std::int32_t>()[4], -7);
}

TEST_F(OnnxModelTest, AScalarInputCountsOneElement) {
    OnnxModel model(fixture("plain/scalar_input.onnx"), 1, false);
    std::vector<Ort::Value> values;
    std::vector<std::int64_t> counts;
    model.initInputs(values, counts);
    // A scalar has no dimensions, and the product over an empty shape is 1, not 0.
    EXPECT_EQ(counts, std::vector<std::int64_t>{1});
    EXPECT_EQ(floats(values[0]), std::vector<float>{0.0f});
}

TEST_F(OnnxModelTest, RunsAKnownOperatorFromMemory) {
    // This constructor gets model bytes that are already decrypted. The vector is declared before
    // the model and so outlives it.
    const std::vector<std::uint8_t> bytes = kestrane::sys::readDecryptedModelFile(fixture("scale_by_two.dat"));
    OnnxModel model(bytes.data(), bytes.size(), 1);
    std::vector<Ort::Value> values;
    std::vector<std::int64_t> counts;
    model.initInputs(values, counts);
    float* x = values[0].GetTensorMutableData<float>();
    std::copy_n(std::vector<float>{1, -2, 0.25f, 8}.begin(), 4, x);
    EXPECT_EQ(floats(model.run(values)[0]), (std::vector<float>{2, -4, 0.5f, 16}));
    // A second initInputs gives fresh zeroed tensors.
    model.initInputs(values, counts);
    // Zeros doubled stay zero; values left from the first run would give 2, -4, 0.5 and 16 again.
    EXPECT_EQ(floats(model.run(values)[0]), std::vector<float>(4, 0.0f));
}

// Inputs and outputs are bound once over the model's own buffers: every run sees its own input in place
// and leaves its outputs where they are (the runtime's own bookkeeping still allocates inside a run, which
// is why no run happens on the audio thread).
TEST_F(OnnxModelTest, SteadyStateRunsMoveNoTensorMemory) {
    for (const char* name : {"dtln/dtln_identity_pt1.dat", "mixed_inputs.dat", "scale_by_two.dat"}) {
        SCOPED_TRACE(name);
        OnnxModel model(fixture(name), 1, true);
        std::vector<Ort::Value> values;
        std::vector<std::int64_t> counts;
        model.initInputs(values, counts);
        // Taken once and written through for all the runs, so a run that looked at another buffer
        // would miss the new values.
        float* first = values[0].GetTensorMutableData<float>();
        const void* output = model.run(values)[0].GetTensorRawData();
        float sum = 0;
        for (int run = 0; run < 100; ++run) {
            first[0] = static_cast<float>(run);
            sum += model.run(values)[0].GetTensorData<float>()[0];
            ASSERT_EQ(model.run(values)[0].GetTensorRawData(), output);
        }
        // The loop feeds 0 to 99, which add up to 4950; the doubling model gives 9900. Both are
        // whole numbers that a float holds exactly, so the sum can be compared with ==.
        const float factor = std::string(name) == "scale_by_two.dat" ? 2.0f : 1.0f;
        EXPECT_EQ(sum, factor * 4950.0f);  // each run saw its own input
    }
}

// A run that fails in the runtime fails the caller's call, and the model runs on.
TEST_F(OnnxModelTest, ARunThatFailsInTheRuntimeFailsTheCallersRun) {
    OnnxModel model(fixture("plain/gather.onnx"), 1, false);
    std::vector<Ort::Value> values;
    std::vector<std::int64_t> counts;
    model.initInputs(values, counts);
    std::copy_n(std::vector<float>{5, 6, 7, 8}.begin(), 4, values[0].GetTensorMutableData<float>());
    // Index 9 lies outside the four values, so the run throws. Index 2 then picks 7 with the same
    // tensors, without another initInputs.
    values[1].GetTensorMutableData<std::int32_t>()[0] = 9;
    EXPECT_THROW(model.run(values), Ort::Exception);
    values[1].GetTensorMutableData<std::int32_t>()[0] = 2;
    EXPECT_EQ(floats(model.run(values)[0]), std::vector<float>{7});
}

// An output whose shape the model leaves open has no buffer of ours: the runtime makes it at each run.
TEST_F(OnnxModelTest, AnOutputWithoutAFixedShapeIsMadeByTheRuntime) {
    OnnxModel model(fixture("plain/dynamic_output.onnx"), 1, false);
    std::vector<Ort::Value> values;
    std::vector<std::int64_t> counts;
    model.initInputs(values, counts);
    // Two different first values show that each run delivers its own result and not the one
    // before.
    for (const float first : {1.5f, -3.0f}) {
        std::copy_n(std::vector<float>{first, 2, 3, 4}.begin(), 4, values[0].GetTensorMutableData<float>());
        EXPECT_EQ(floats(model.run(values)[0]), (std::vector<float>{first, 2, 3, 4}));
    }
}

// Returns the message of a refused initInputs, or "accepted". The model is built outside the try
// block, so a fixture that fails to load ends the test instead of passing for a refusal.
std::string initFailure(const char* name) {
    OnnxModel model(fixture(name), 1, true);
    std::vector<Ort::Value> values;
    std::vector<std::int64_t> counts;
    try {
        model.initInputs(values, counts);
    } catch (const std::runtime_error& failure) {
        return failure.what();
    }
    return "accepted";
}

TEST_F(OnnxModelTest, RefusesInputsItCannotPrepare) {
    // 11 is the runtime's enum value for double.
    EXPECT_EQ(initFailure("double_input.dat"), "OnnxModel::initInputs => unknown element type for tensor 0: 11");
    EXPECT_EQ(
        initFailure("dynamic_input.dat"),
        "OnnxModel::initInputs => tensor 0 has a dimension that is not fixed (-1); only fixed shapes are supported");
}

TEST_F(OnnxModelTest, ModelsThatAreNotModelsFailInTheRuntime) {
    // Ort::Exception does not derive from std::runtime_error, so the two lines pin different kinds
    // of failure and their types cannot be swapped.
    EXPECT_THROW(OnnxModel(fixture("two_blocks.dat"), 1, true), Ort::Exception);
    EXPECT_THROW(OnnxModel(fixture("corrupt.dat"), 1, true), std::runtime_error);
}

}  // namespace onnx_model_test

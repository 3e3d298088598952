#include "kestrane/testing/AllocationCounter.hpp"
#include "kestrane/tflite/Interpreter.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace kestrane::tflite {
namespace invoke_allocation_test {

// Every test model runs its graph without allocating once its tensors are allocated: the voices invoke it
// on the audio thread or beside it.
TEST(TfLiteInvoke, RunsEveryTestModelWithoutAllocating) {
    const char* models[] = {"sequence_lstm_state.tflite", "lstm_cifg_peephole_projection_norm.tflite",
                            "conv_2d_same_stride.tflite", "transpose_conv.tflite", "mean_keep_dims.tflite",
                            "split_v.tflite", "gather.tflite", "strided_slice_masks.tflite", "add_broadcast_relu.tflite",
                            "fully_connected_int8_weights.tflite", "softmax.tflite", "pad.tflite"};
    for (const char* name : models) {
        SCOPED_TRACE(name);
        std::ifstream in(std::string(KESTRANE_TFLITE_FIXTURES) + "/" + name, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        Interpreter interpreter(Model::fromBuffer(bytes));
        interpreter.allocateTensors();
        bool ran = false;
        EXPECT_EQ(testing::allocationsDuring([&] {
                      ran = interpreter.invoke();
                      interpreter.resetVariableTensors();
                  }),
                  0u);
        EXPECT_TRUE(ran);
    }
}

}  // namespace kestrane::tflite

}  // namespace invoke_allocation_test

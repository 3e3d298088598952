/*
 * Runs the same fixture models through this interpreter and through a peer TensorFlow Lite build,
 * and expects nearly equal outputs. The test reads the cases, leaves out the models listed as
 * running differently, and hands each of the others to expectSameCalls. That function keeps the
 * two interpreters in step, with the same resets and input bytes before each invoke, and
 * expectAgreement compares each output. Where the peer is not available the test is skipped, not
 * failed.
 */
#include "TestModelCases.hpp"
#include "kestrane/testing/TfLitePeer.hpp"
#include "kestrane/tflite/Interpreter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>

namespace kestrane::tflite {
namespace peer_agreement_test {

using kestrane::testing::TfLitePeer;

// T must be the tensor's element type. Equal byte sizes do not prove that, since int32 and float
// are both four bytes wide, so the caller picks T from the tensor.
template <typename T>
void expectAgreement(const Tensor& ours, std::span<const std::byte> theirs) {
    ASSERT_EQ(ours.byteSize(), theirs.size());
    for (std::size_t i = 0; i < ours.elementCount; ++i) {
        T reference;
        // Copied out because a span of bytes does not promise the alignment that reading a T in
        // place would need.
        std::memcpy(&reference, theirs.data() + i * sizeof(T), sizeof(T));
        const double expected = static_cast<double>(reference);
        EXPECT_NEAR(static_cast<double>(ours.as<T>()[i]), expected, 1e-5 * std::max(1.0, std::fabs(expected)))
            << "element " << i;
    }
}

// One test model in both, call by call with the same inputs and resets.
void expectSameCalls(const TfLitePeer& peer, const testing::ModelCase& modelCase) {
    Interpreter ours(Model::fromBuffer(modelCase.model));
    ours.allocateTensors();
    std::unique_ptr<TfLitePeer::Interpreter> theirs;
    ASSERT_NO_THROW(theirs = peer.load(modelCase.model));
    // Inputs and outputs are paired by position below, so the counts must agree before either list
    // is walked.
    ASSERT_EQ(theirs->inputCount(), ours.inputs().size());
    ASSERT_EQ(theirs->outputCount(), ours.outputs().size());
    for (const auto& call : modelCase.calls) {
        if (call.reset) {
            // Both sides are reset together; resetting one alone would make every later output of
            // a recurrent model differ.
            ours.resetVariableTensors();
            ASSERT_TRUE(theirs->resetVariableTensors()) << theirs->report();
        }
        for (std::size_t position = 0; position < call.inputs.size(); ++position) {
            // A position in the graph's input list is first turned into a tensor index on this
            // side, while the peer takes the position itself.
            const Tensor& input = ours.tensor(static_cast<std::size_t>(ours.inputs()[position]));
            const std::span<std::byte> peerInput = theirs->input(position);
            // Both sizes are checked against the recorded bytes before the copies, which would
            // otherwise run past a buffer.
            ASSERT_EQ(input.byteSize(), call.inputs[position].size());
            ASSERT_EQ(peerInput.size(), call.inputs[position].size());
            std::memcpy(input.data, call.inputs[position].data(), input.byteSize());
            std::memcpy(peerInput.data(), call.inputs[position].data(), peerInput.size());
        }
        // Outputs are compared after every call, not just the last, so a drift in recurrent state
        // shows at the call where it starts.
        ASSERT_TRUE(ours.invoke());
        ASSERT_TRUE(theirs->invoke()) << theirs->report();
        for (std::size_t position = 0; position < ours.outputs().size(); ++position) {
            SCOPED_TRACE("output " + std::to_string(position));
            const Tensor& output = ours.tensor(static_cast<std::size_t>(ours.outputs()[position]));
            if (output.type == ElementType::Int32) {
                expectAgreement<std::int32_t>(output, theirs->output(position));
            } else {
                expectAgreement<float>(output, theirs->output(position));
            }
        }
    }
}

// The test models the peer's version runs otherwise than the format says, checked against numpy alone.
const std::map<std::string, std::string> peerRunsOtherwise = {
    {"mul_scalar_tanh", "the peer ignores a fused TANH outside its recurrent kernels"},
    {"fully_connected_int8_weights",
     "the peer runs int8 weights in a hybrid kernel that quantizes the input too, with one symmetric scale"},
    {"dtln_stage1_int8", "the peer's hybrid kernels quantize the inputs of its int8 weights too"},
    {"dtln_stage2_int8", "the peer's hybrid kernels quantize the inputs of its int8 weights too"},
    {"transpose_conv", "the peer's TRANSPOSE_CONV has no bias (version 3)"},
};

// Every other test model gives what TensorFlow Lite itself gives.
TEST(TfLitePeerAgreement, EveryTestModelMatchesTheTestPeer) {
    std::string why;
    // Null means the peer could not be had, and why then holds the reason shown with the skip.
    const TfLitePeer* peer = TfLitePeer::instance(why);
    if (peer == nullptr) GTEST_SKIP() << "the TFLite test peer is not available: " << why;
    const auto cases = testing::readModelCases(KESTRANE_TFLITE_FIXTURES);
    ASSERT_GT(cases.size(), 40u);
    std::size_t leftOut = 0;
    for (const auto& modelCase : cases) {
        SCOPED_TRACE(modelCase.name);
        if (peerRunsOtherwise.contains(modelCase.name)) {
            ++leftOut;
            continue;
        }
        // A failed ASSERT in there ends only that model's run; the loop goes on to the next, and
        // the trace names the one that failed.
        expectSameCalls(*peer, modelCase);
    }
    // Each listed name must have turned up among the cases. If one of the five is renamed or
    // dropped, leftOut stops at 4 and the stale entry is reported.
    EXPECT_EQ(leftOut, peerRunsOtherwise.size()) << "a model the peer runs otherwise is no longer written";
}

}  // namespace kestrane::tflite

}  // namespace peer_agreement_test

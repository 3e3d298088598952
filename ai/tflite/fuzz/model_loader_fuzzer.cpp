// Any bytes as a model file: either a clear refusal, or a model that allocates and runs on zeroed inputs;
// never a crash, a read out of bounds or another kind of exception.
#include "kestrane/tflite/Interpreter.hpp"
#include "kestrane/tflite/ModelError.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The reader works in place on an aligned copy, as the voices' decrypted buffers are.
    const std::vector<std::uint8_t> bytes(data, data + size);
    try {
        kestrane::tflite::Interpreter interpreter(kestrane::tflite::Model::fromBuffer(bytes));
        interpreter.allocateTensors();
        interpreter.invoke();
        interpreter.resetVariableTensors();
        interpreter.invoke();
    } catch (const kestrane::tflite::ModelError&) {
    }
    return 0;
}

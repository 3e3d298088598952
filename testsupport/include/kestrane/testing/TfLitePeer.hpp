#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kestrane::testing {

// The TensorFlow Lite 2.2.0 C library that scripts/install-tflite-test-peer keeps in the dependency cache,
// opened at run time so that only the tests and benchmarks that compare our interpreter with it ever load it.
class TfLitePeer {
public:
    class Interpreter;

    // The library, opened once per process and kept open; null when it is not installed or lacks a function
    // we call, with the reason in `why`.
    static const TfLitePeer* instance(std::string& why);

    std::string version() const;
    // The model on one thread with its tensors allocated; the bytes are copied. Throws std::runtime_error with
    // the library's own report when it refuses the model.
    std::unique_ptr<Interpreter> load(std::span<const std::uint8_t> model) const;

    struct Functions;

private:
    explicit TfLitePeer(std::unique_ptr<Functions> functions);
    std::unique_ptr<Functions> functions_;
};

class TfLitePeer::Interpreter {
public:
    ~Interpreter();
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    std::size_t inputCount() const;
    std::size_t outputCount() const;
    // The bytes of the graph's input or output at that position.
    std::span<std::byte> input(std::size_t position);
    std::span<const std::byte> output(std::size_t position) const;
    bool invoke();
    bool resetVariableTensors();
    // What the library reported since the model was loaded.
    const std::string& report() const { return *report_; }

private:
    friend class TfLitePeer;
    Interpreter(const Functions& functions, std::span<const std::uint8_t> model);
    void release();

    const Functions& functions_;
    std::vector<std::uint8_t> model_;
    std::unique_ptr<std::string> report_;
    void* modelHandle_ = nullptr;
    void* options_ = nullptr;
    void* interpreter_ = nullptr;
};

}  // namespace kestrane::testing

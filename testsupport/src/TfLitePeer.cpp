/*
 * Runs models through TensorFlow Lite's C library, loaded at run time with dlopen, so nothing has
 * to link against it. instance() opens the library once and hands out one shared object, or null
 * with a reason in why. load() then builds an Interpreter that owns a copy of the model and the
 * library's handles. Callers fill the input() spans, call invoke() and read the output() spans;
 * the library's error messages gather in report_.
 */
#include "kestrane/testing/TfLitePeer.hpp"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace kestrane::testing {

// The C API's functions we call, with its handles as opaque pointers (its status: 0 is success).
struct TfLitePeer::Functions {
    using Reporter = void (*)(void*, const char*, va_list);
    // dlsym gives untyped addresses, so nothing checks these signatures against the library; each
    // has to match its C function exactly, and openPeer() must bind each one.
    const char* (*version)();
    void* (*modelCreate)(const void*, std::size_t);
    void (*modelDelete)(void*);
    void* (*optionsCreate)();
    void (*optionsDelete)(void*);
    void (*optionsSetNumThreads)(void*, std::int32_t);
    void (*optionsSetErrorReporter)(void*, Reporter, void*);
    void* (*interpreterCreate)(const void*, const void*);
    void (*interpreterDelete)(void*);
    int (*allocateTensors)(void*);
    int (*invoke)(void*);
    int (*resetVariableTensors)(void*);
    std::int32_t (*inputCount)(const void*);
    void* (*inputTensor)(const void*, std::int32_t);
    std::int32_t (*outputCount)(const void*);
    const void* (*outputTensor)(const void*, std::int32_t);
    std::size_t (*tensorByteSize)(const void*);
    void* (*tensorData)(const void*);
};

namespace {

// The place the install script puts the library, by the same variables it reads.
std::filesystem::path peerLibraryPath() {
    std::filesystem::path folder;
    // An empty variable counts as unset. With only HOME=/home/me set, the folder is
    // /home/me/.cache/kestrane/tflite-test-peer-0.0.2.
    if (const char* chosen = std::getenv("KESTRANE_TFLITE_TEST_PEER"); chosen != nullptr && *chosen != '\0') {
        folder = chosen;
    } else {
        const char* cache = std::getenv("XDG_CACHE_HOME");
        const char* home = std::getenv("HOME");
        const std::filesystem::path base = cache != nullptr && *cache != '\0' ? std::filesystem::path(cache)
                                           : std::filesystem::path(home != nullptr ? home : "") / ".cache";
        folder = base / "kestrane" / "tflite-test-peer-0.0.2";
    }
    return folder / "tflite" / "linux_x86_64" / "libtensorflowlite_c.so";
}

template <typename Function>
bool bind(void* library, const char* name, Function& function, std::string& why) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    if (function == nullptr) why = std::string("the library has no ") + name;
    return function != nullptr;
}

std::unique_ptr<TfLitePeer::Functions> openPeer(std::string& why) {
    const std::filesystem::path path = peerLibraryPath();
    if (!std::filesystem::is_regular_file(path)) {
        why = path.string() + " is not installed (scripts/install-tflite-test-peer installs it)";
        return nullptr;
    }
    // Never closed: the library's static objects stay valid until the process ends.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW resolves the library's functions here, so an unresolved symbol shows up as a
    // failure to open and not in a later call; RTLD_LOCAL keeps its symbols out of the lookups of
    // libraries loaded later.
    if (library == nullptr) {
        why = std::string("cannot open ") + path.string() + ": " + dlerror();
        return nullptr;
    }
    auto f = std::make_unique<TfLitePeer::Functions>();
    // The chain stops at the first name not found, so why names that one; a partly filled table is
    // never returned.
    const bool complete = bind(library, "TfLiteVersion", f->version, why) &&
                          bind(library, "TfLiteModelCreate", f->modelCreate, why) &&
                          bind(library, "TfLiteModelDelete", f->modelDelete, why) &&
                          bind(library, "TfLiteInterpreterOptionsCreate", f->optionsCreate, why) &&
                          bind(library, "TfLiteInterpreterOptionsDelete", f->optionsDelete, why) &&
                          bind(library, "TfLiteInterpreterOptionsSetNumThreads", f->optionsSetNumThreads, why) &&
                          bind(library, "TfLiteInterpreterOptionsSetErrorReporter", f->optionsSetErrorReporter, why) &&
                          bind(library, "TfLiteInterpreterCreate", f->interpreterCreate, why) &&
                          bind(library, "TfLiteInterpreterDelete", f->interpreterDelete, why) &&
                          bind(library, "TfLiteInterpreterAllocateTensors", f->allocateTensors, why) &&
                          bind(library, "TfLiteInterpreterInvoke", f->invoke, why) &&
                          bind(library, "TfLiteInterpreterResetVariableTensors", f->resetVariableTensors, why) &&
                          bind(library, "TfLiteInterpreterGetInputTensorCount", f->inputCount, why) &&
                          bind(library, "TfLiteInterpreterGetInputTensor", f->inputTensor, why) &&
                          bind(library, "TfLiteInterpreterGetOutputTensorCount", f->outputCount, why) &&
                          bind(library, "TfLiteInterpreterGetOutputTensor", f->outputTensor, why) &&
                          bind(library, "TfLiteTensorByteSize", f->tensorByteSize, why) &&
                          bind(library, "TfLiteTensorData", f->tensorData, why);
    return complete ? std::move(f) : nullptr;
}

// The library's messages, one line each with the blank lines it adds left out.
void appendReport(void* report, const char* format, va_list arguments) {
    // A longer message is cut to 1023 characters plus the end null.
    char line[1024];
    std::vsnprintf(line, sizeof line, format, arguments);
    std::string message = line;
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    if (message.empty()) return;
    auto& text = *static_cast<std::string*>(report);
    // Two reports "a" and "b" become "a; b".
    if (!text.empty()) text += "; ";
    text += message;
}

}  // namespace

// The static initialiser runs once, even with several threads calling, so a failure is remembered
// and the library is not tried again. failure is declared before peer because the initialiser
// writes to it, and each later caller gets the same reason from it. On success why is left as it
// was.
const TfLitePeer* TfLitePeer::instance(std::string& why) {
    static std::string failure;
    static const std::unique_ptr<TfLitePeer> peer = [] {
        auto functions = openPeer(failure);
        return functions ? std::unique_ptr<TfLitePeer>(new TfLitePeer(std::move(functions))) : nullptr;
    }();
    if (!peer) why = failure;
    return peer.get();
}

TfLitePeer::TfLitePeer(std::unique_ptr<Functions> functions) : functions_(std::move(functions)) {}

std::string TfLitePeer::version() const { return functions_->version(); }

std::unique_ptr<TfLitePeer::Interpreter> TfLitePeer::load(std::span<const std::uint8_t> model) const {
    return std::unique_ptr<Interpreter>(new Interpreter(*functions_, model));
}

// The model's bytes are copied because the library goes on using the buffer it was given, so they
// must live as long as the handles. report_ is held through a pointer, which keeps the address
// given to the error reporter fixed.
TfLitePeer::Interpreter::Interpreter(const Functions& functions, std::span<const std::uint8_t> model)
    : functions_(functions), model_(model.begin(), model.end()), report_(std::make_unique<std::string>()) {
    modelHandle_ = functions_.modelCreate(model_.data(), model_.size());
    if (modelHandle_ == nullptr) throw std::runtime_error("the peer refused the model: " + *report_);
    options_ = functions_.optionsCreate();
    functions_.optionsSetNumThreads(options_, 1);
    functions_.optionsSetErrorReporter(options_, appendReport, report_.get());
    interpreter_ = functions_.interpreterCreate(modelHandle_, options_);
    // input() and output() rely on the tensors' memory, which is there only once allocateTensors()
    // has succeeded.
    const bool ready = interpreter_ != nullptr && functions_.allocateTensors(interpreter_) == 0;
    if (!ready) {
        const std::string report = *report_;
        // The destructor does not run for a constructor that throws, so the handles are released
        // here.
        release();
        throw std::runtime_error("the peer cannot run the model: " + report);
    }
}

TfLitePeer::Interpreter::~Interpreter() { release(); }

// Deletes the interpreter before the model it was built on. Handles may be null after a partial
// construction, and clearing them makes a second call do nothing.
void TfLitePeer::Interpreter::release() {
    if (interpreter_ != nullptr) functions_.interpreterDelete(interpreter_);
    if (options_ != nullptr) functions_.optionsDelete(options_);
    if (modelHandle_ != nullptr) functions_.modelDelete(modelHandle_);
    interpreter_ = options_ = modelHandle_ = nullptr;
}

std::size_t TfLitePeer::Interpreter::inputCount() const {
    return static_cast<std::size_t>(functions_.inputCount(interpreter_));
}

std::size_t TfLitePeer::Interpreter::outputCount() const {
    return static_cast<std::size_t>(functions_.outputCount(interpreter_));
}

// Gives a view of the tensor's own memory, not a copy: writing to it sets the input for the next
// invoke(). position has to be below inputCount(), and the span must not be used after this object
// is gone.
std::span<std::byte> TfLitePeer::Interpreter::input(std::size_t position) {
    const void* tensor = functions_.inputTensor(interpreter_, static_cast<std::int32_t>(position));
    return {static_cast<std::byte*>(functions_.tensorData(tensor)), functions_.tensorByteSize(tensor)};
}

// Holds results only after invoke() has returned true, and a later invoke() writes over them.
std::span<const std::byte> TfLitePeer::Interpreter::output(std::size_t position) const {
    const void* tensor = functions_.outputTensor(interpreter_, static_cast<std::int32_t>(position));
    return {static_cast<const std::byte*>(functions_.tensorData(tensor)), functions_.tensorByteSize(tensor)};
}

bool TfLitePeer::Interpreter::invoke() { return functions_.invoke(interpreter_) == 0; }

// Clears the state a model carries from one invoke() to the next, so that a new sequence does not
// depend on the last.
bool TfLitePeer::Interpreter::resetVariableTensors() { return functions_.resetVariableTensors(interpreter_) == 0; }

}  // namespace kestrane::testing

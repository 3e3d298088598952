// Our TFLite interpreter per call on every test model, a speech-sized LSTM mask model among them, beside
// TensorFlow Lite 2.2.0's C library (the test peer, opened at run time) on the same model and inputs in the
// same run, both on one thread. Without the peer ours runs alone and the label says why.
#include "SampleMedian.hpp"
#include "TestModelCases.hpp"
#include "kestrane/testing/TfLitePeer.hpp"
#include "kestrane/tflite/Interpreter.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

using kestrane::testing::TfLitePeer;
using namespace kestrane::tflite;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

const std::vector<testing::ModelCase>& modelCases() {
    static const std::vector<testing::ModelCase> cases = testing::readModelCases(KESTRANE_TFLITE_FIXTURES);
    return cases;
}

// The peer on this model with the call's inputs, or null with the reason in the label.
std::unique_ptr<TfLitePeer::Interpreter> peerOn(const testing::ModelCase& modelCase, benchmark::State& state) {
    std::string why;
    const TfLitePeer* peer = TfLitePeer::instance(why);
    if (peer == nullptr) {
        state.SetLabel("ours alone, the TFLite test peer is not available: " + why);
        return nullptr;
    }
    try {
        auto theirs = peer->load(modelCase.model);
        for (std::size_t position = 0; position < modelCase.calls[0].inputs.size(); ++position) {
            const auto& values = modelCase.calls[0].inputs[position];
            std::memcpy(theirs->input(position).data(), values.data(), values.size());
        }
        return theirs;
    } catch (const std::exception& refusal) {
        state.SetLabel(std::string("ours alone: ") + refusal.what());
        return nullptr;
    }
}

void InterpreterBesidePeer(benchmark::State& state, const testing::ModelCase* modelCase) {
    Interpreter ours(Model::fromBuffer(modelCase->model));
    ours.allocateTensors();
    for (std::size_t position = 0; position < modelCase->calls[0].inputs.size(); ++position) {
        const auto& values = modelCase->calls[0].inputs[position];
        std::memcpy(ours.tensor(static_cast<std::size_t>(ours.inputs()[position])).data, values.data(), values.size());
    }
    const std::unique_ptr<TfLitePeer::Interpreter> theirs = peerOn(*modelCase, state);
    // A tiny model's call takes about as long as reading the clock: each sample times a batch of calls
    // lasting some 20 us, and the counters give the time of one call.
    const auto start = Clock::now();
    for (int call = 0; call < 10; ++call) ours.invoke();
    const int batch = static_cast<int>(std::clamp(20e-6 / (secondsSince(start) / 10), 1.0, 10000.0));
    std::vector<double> ourSeconds, peerSeconds;
    for (auto _ : state) {
        auto sampleStart = Clock::now();
        bool ran = true;
        for (int call = 0; call < batch; ++call) ran = ours.invoke() && ran;
        ourSeconds.push_back(secondsSince(sampleStart) / batch);
        if (theirs) {
            sampleStart = Clock::now();
            for (int call = 0; call < batch; ++call) ran = theirs->invoke() && ran;
            peerSeconds.push_back(secondsSince(sampleStart) / batch);
        }
        if (!ran) {
            state.SkipWithError(("a call failed: " + (theirs ? theirs->report() : std::string())).c_str());
            break;
        }
    }
    if (theirs) {
        kestrane::benchmarks::reportAgainstPeer(state, "ours", std::move(ourSeconds), "tflite", std::move(peerSeconds));
    } else {
        state.counters["ours_us"] = kestrane::benchmarks::median(std::move(ourSeconds)) * 1e6;
    }
}

const bool registered = [] {
    try {
        for (const auto& modelCase : modelCases()) {
            benchmark::RegisterBenchmark(("InterpreterBesidePeer/" + modelCase.name).c_str(), InterpreterBesidePeer,
                                         &modelCase)
                ->Iterations(1000)
                ->Unit(benchmark::kMicrosecond);
        }
    } catch (const std::exception& failure) {
        std::cerr << "tflite_interpreter_benchmarks: " << failure.what() << "\n";
    }
    return true;
}();

}  // namespace

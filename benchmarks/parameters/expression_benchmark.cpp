// The math-expression parameter's evaluation per commit beside muparser evaluating the same expression
// directly, in the same run; the "ratio" counter is parameter time over direct time.
#include "kestrane/parameters/VAudioParamMathExpr.hpp"

#include <benchmark/benchmark.h>
#include <muParser.h>

#include <chrono>

namespace {

using namespace kestrane::core;

constexpr const char* expression = "a*b+sin(c)";
// One pair of clock readings is spread over 1000 evaluations, so its cost hardly shows in the
// result.
constexpr int evaluationsPerRound = 1000;

// Receives the parameter's output; DoNotOptimize marks the value as used, so computing it cannot
// be dropped.
class SettingSink : public nodes::FAudioNode {
public:
    int setParameter(int id, float value) override {
        benchmark::DoNotOptimize(value);
        return id;
    }
};

template <class Evaluate>
double nanosecondsPerEvaluation(Evaluate&& evaluate) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < evaluationsPerRound; ++i) {
        evaluate(i);
    }
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / evaluationsPerRound;
}

void BM_ExpressionPerCommit(benchmark::State& state) {
    SettingSink sink;
    parameters::VAudioParamMathExpr parameter(nodes::NodeConstructorContext{});
    parameter.addTarget(&sink, 0);
    parameter.setParameterEx(2, expression, "");

    double a = 0.0;
    double b = 2.0;
    double c = 0.5;
    mu::Parser parser;
    // The parser keeps the addresses, so a later write to `a` is seen by the next Eval, and the
    // variables must live as long as the parser is used.
    parser.DefineVar("a", &a);
    parser.DefineVar("b", &b);
    parser.DefineVar("c", &c);
    parser.SetExpr(expression);
    // The first Eval parses the string and later ones reuse the result, so parsing stays out of
    // the timed rounds.
    parser.Eval();

    double parameterTime = 0.0;
    double directTime = 0.0;
    // The two rounds alternate within each iteration, so changes in machine speed affect both sums
    // about equally.
    for (auto _ : state) {
        parameterTime += nanosecondsPerEvaluation([&](int i) {
            parameter.setParameter(3, static_cast<float>(i));
            parameter.commit();
        });
        directTime += nanosecondsPerEvaluation([&](int i) {
            // A new value each time, as in the round above: for i = 3 the result is 3 * 2 +
            // sin(0.5), about 6.48.
            a = i;
            benchmark::DoNotOptimize(static_cast<float>(parser.Eval()));
        });
    }
    state.counters["parameter_ns"] = parameterTime / static_cast<double>(state.iterations());
    state.counters["muparser_ns"] = directTime / static_cast<double>(state.iterations());
    state.counters["ratio"] = parameterTime / directTime;
}

}  // namespace

BENCHMARK(BM_ExpressionPerCommit);

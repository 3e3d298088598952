// The network layers' costs on one core: matrix-vector products at the sizes the voices use beside
// OpenBLAS's sgemv on the same matrices (single-threaded, in the same run; "<kernel>_over_openblas" is the
// ratio of the medians), and one step of a WaveNet block, of a GRU layer and of a frame of sampled values,
// in microseconds and as a share of a 256-sample block at 48 kHz (5.33 ms).
#include "SampleMedian.hpp"
#include "kestrane/neural/DenseLayers.hpp"
#include "kestrane/neural/GruLayer.hpp"
#include "kestrane/neural/Kernels.hpp"
#include "kestrane/neural/MixtureOfLogistics.hpp"
#include "kestrane/neural/WaveNetBlock.hpp"

#include <Eigen/SparseCore>
#include <cblas.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace kestrane::ai::layers;
using Clock = std::chrono::steady_clock;

constexpr double blockSeconds = 256.0 / 48000.0;

std::vector<float> randomValues(std::size_t count, unsigned seed) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> values(count);
    for (float& v : values)
        v = uniform(engine);
    return values;
}

template <class Work>
double secondsFor(int repeats, Work&& work) {
    const auto start = Clock::now();
    for (int i = 0; i < repeats; ++i)
        work();
    return std::chrono::duration<double>(Clock::now() - start).count() / repeats;
}

// Rows × columns as the layers hold them: one row of inputs per output.
void MatrixVector(benchmark::State& state) {
    openblas_set_num_threads(1);
    const int rows = static_cast<int>(state.range(0)), cols = static_cast<int>(state.range(1));
    const auto w = randomValues(static_cast<std::size_t>(rows) * cols, 1);
    const auto x = randomValues(cols, 2);
    std::vector<float> y(rows);
    const KernelSet& active = activeKernels();
    const int repeats = 200;
    std::vector<double> ours, portable, blas;
    for (auto _ : state) {
        ours.push_back(secondsFor(repeats, [&] {
            active.matrixVector(w.data(), cols, rows, cols, x.data(), y.data(), false);
            benchmark::DoNotOptimize(y.data());
        }));
        portable.push_back(secondsFor(repeats, [&] {
            portableKernels().matrixVector(w.data(), cols, rows, cols, x.data(), y.data(), false);
            benchmark::DoNotOptimize(y.data());
        }));
        blas.push_back(secondsFor(repeats, [&] {
            cblas_sgemv(CblasRowMajor, CblasNoTrans, rows, cols, 1.0f, w.data(), cols, x.data(), 1, 0.0f, y.data(), 1);
            benchmark::DoNotOptimize(y.data());
        }));
    }
    state.counters["portable_over_openblas"] =
        kestrane::benchmarks::median(portable) / kestrane::benchmarks::median(blas);
    kestrane::benchmarks::reportAgainstPeer(state, active.name, std::move(ours), "openblas", std::move(blas));
}
BENCHMARK(MatrixVector)
    ->Args({100, 100})
    ->Args({120, 120})
    ->Args({70, 210})
    ->Args({420, 30})
    ->Args({420, 140})
    ->Args({97, 512})
    ->Args({256, 256})
    ->Iterations(60);

// The sparse form keeping a quarter of each row at random places, beside Eigen's row-major sparse matrix of
// the same kept weights and beside OpenBLAS's dense product of the full matrix.
void SparseMatrixVector(benchmark::State& state) {
    openblas_set_num_threads(1);
    const int rows = static_cast<int>(state.range(0)), cols = static_cast<int>(state.range(1));
    const int nnz = cols / 4;
    const auto dense = randomValues(static_cast<std::size_t>(rows) * cols, 3);
    const auto packed = randomValues(static_cast<std::size_t>(rows) * nnz, 4);
    std::vector<std::int32_t> gaps(static_cast<std::size_t>(rows) * nnz + 1, 0);
    std::vector<Eigen::Triplet<float>> kept;
    std::mt19937 engine(6);
    std::vector<int> columns(cols);
    for (int r = 0; r < rows; ++r) {
        std::iota(columns.begin(), columns.end(), 0);
        std::shuffle(columns.begin(), columns.end(), engine);
        std::sort(columns.begin(), columns.begin() + nnz);
        for (int j = 0, next = 0; j < nnz; next = columns[j] + 1, ++j) {
            const std::size_t at = static_cast<std::size_t>(r) * nnz + j;
            gaps[at] = columns[j] - next;
            kept.emplace_back(r, columns[j], packed[at]);
        }
    }
    Eigen::SparseMatrix<float, Eigen::RowMajor> eigenMatrix(rows, cols);
    eigenMatrix.setFromTriplets(kept.begin(), kept.end());
    const auto x = randomValues(cols, 5);
    const Eigen::Map<const Eigen::VectorXf> eigenX(x.data(), cols);
    Eigen::VectorXf eigenY(rows);
    std::vector<float> y(rows);
    Conv1dOneHotOptions options;
    options.gapTable = gaps.data();
    options.nnz = nnz;
    std::vector<double> ours, eigen, blas;
    for (auto _ : state) {
        ours.push_back(secondsFor(200, [&] {
            nnConv1dOneHot(x.data(), y.data(), packed.data(), nullptr, cols, rows, options);
            benchmark::DoNotOptimize(y.data());
        }));
        eigen.push_back(secondsFor(200, [&] {
            eigenY.noalias() = eigenMatrix * eigenX;
            benchmark::DoNotOptimize(eigenY.data());
        }));
        blas.push_back(secondsFor(200, [&] {
            cblas_sgemv(CblasRowMajor, CblasNoTrans, rows, cols, 1.0f, dense.data(), cols, x.data(), 1, 0.0f, y.data(),
                        1);
            benchmark::DoNotOptimize(y.data());
        }));
    }
    state.counters["sparse_quarter_over_openblas_dense"] =
        kestrane::benchmarks::median(ours) / kestrane::benchmarks::median(blas);
    state.counters["openblas_dense_us"] = kestrane::benchmarks::median(blas) * 1e6;
    kestrane::benchmarks::reportAgainstPeer(state, "sparse_quarter", std::move(ours), "eigen_sparse", std::move(eigen));
}
BENCHMARK(SparseMatrixVector)->Args({420, 140})->Args({256, 256})->Args({97, 512})->Iterations(60);

void reportShareOfBlock(benchmark::State& state, std::vector<double> seconds) {
    const double median = kestrane::benchmarks::median(std::move(seconds));
    state.counters["step_us"] = median * 1e6;
    state.counters["share_of_5.3ms_block"] = median / blockSeconds;
}

// The pitch network's encoder (150 mel bands, 70 residual, 120 skip channels, three layers) and a
// conditioned decoder block of ten layers at 64 channels.
void WaveNetStep(benchmark::State& state) {
    WaveNetBlockParams c;
    const bool pitch = state.range(0) == 0;
    c.inChannels = pitch ? 150 : 64;
    c.condChannels = pitch ? 0 : 80;
    c.residualChannels = pitch ? 70 : 64;
    c.skipChannels = pitch ? 120 : 64;
    c.kernelSize = 3;
    c.dilationCycle = pitch ? 2 : 5;
    c.numLayers = pitch ? 3 : 10;
    c.averageSkips = pitch;
    c.hasResidual1x1 = !pitch;
    c.name = "B";
    // Random convolution weights; every other matrix is left at zero.
    std::vector<WeightLayer> convolutions;
    for (int j = 0; j < c.numLayers; ++j) {
        const int r = c.residualChannels;
        convolutions.push_back({"B_l" + std::to_string(j) + "_res_tanh",
                                {{{c.kernelSize * r, r}, randomValues(static_cast<std::size_t>(c.kernelSize) * r * r, 6)}}});
    }
    LayerWeightsContainer weights(std::move(convolutions));
    LoadReport report;
    auto block = createWaveNetBlock(c, weights, report);
    const auto input = randomValues(c.inChannels, 7);
    const auto cond = randomValues(std::max(c.condChannels, 1), 8);
    std::vector<double> seconds;
    for (auto _ : state) {
        seconds.push_back(secondsFor(20, [&] {
            runWaveNetBlock(input.data(), cond.data(), nullptr, *block);
            benchmark::DoNotOptimize(block->skipSum.data());
        }));
    }
    reportShareOfBlock(state, std::move(seconds));
}
BENCHMARK(WaveNetStep)->Arg(0)->Arg(1)->Iterations(60);

// One frame through the five-layer GRU encoder (30 → 140, then four of 140 → 140).
void GruStep(benchmark::State& state) {
    LayerWeightsContainer none;
    LoadReport report;
    NetworkRandomGenerator generator;
    std::vector<GruLayer> layers;
    for (int i = 0; i < 5; ++i)
        layers.push_back(createGruLayer({i == 0 ? 30 : 140, 0, 140, true, {}, "enc_gru"}, none, generator, report));
    for (auto& layer : layers) {
        layer.input.weights = randomValues(layer.input.weights.size(), 9);
        layer.recurrent.weights = randomValues(layer.recurrent.weights.size(), 10);
    }
    const auto input = randomValues(30, 11);
    std::vector<double> seconds;
    for (auto _ : state) {
        seconds.push_back(secondsFor(20, [&] {
            const float* x = input.data();
            for (auto& layer : layers) {
                runGruLayer(x, nullptr, layer);
                x = layer.state.data();
            }
            benchmark::DoNotOptimize(layers.back().state.data());
        }));
    }
    reportShareOfBlock(state, std::move(seconds));
}
BENCHMARK(GruStep)->Iterations(60);

// A frame of 256 sampled values: per value a dense layer of 64 features plus the previous value through a
// 256-level one-hot encoding into the 6 parameters of a two-component mixture, then the draw.
void SamplingFrame(benchmark::State& state) {
    const int features = 64, parameters = 6, levels = 256;
    const auto w = randomValues(static_cast<std::size_t>(parameters) * features, 12);
    const auto oneHot = randomValues(static_cast<std::size_t>(parameters) * levels, 13);
    const auto feature = randomValues(features, 14);
    NetworkRandomGenerator generator;
    std::vector<float> mixture(parameters);
    std::vector<double> seconds;
    for (auto _ : state) {
        seconds.push_back(secondsFor(5, [&] {
            float previous = 0.0f;
            for (int n = 0; n < 256; ++n) {
                nnDenseOneHot(feature.data(), mixture.data(), w.data(), nullptr, features, parameters, false, 0);
                nnDenseOneHot(&previous, mixture.data(), oneHot.data(), nullptr, 1, parameters, true, levels);
                sampleMixtureOfLogistics(1, mixture.data(), &previous, 2, 0, 65536, generator);
            }
            benchmark::DoNotOptimize(previous);
        }));
    }
    reportShareOfBlock(state, std::move(seconds));
}
BENCHMARK(SamplingFrame)->Iterations(60);

}  // namespace

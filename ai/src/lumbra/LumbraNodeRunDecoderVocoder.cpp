/*
 * Generates one hop of audio by drawing its spectral coefficients one after another, each
 * depending on those already drawn. Every band has a WaveNet block, fed with the previous hop's
 * coefficients and the encodings, and a three-level sampling tree that turns the block's output
 * into coefficients. Bands have to run in ascending order: the first gathers the conditioning and
 * supplies state to the others, and the last applies the fade-in, stores the coefficients for the
 * next hop and synthesises the samples.
 */
#include "kestrane/ai/lumbra/LumbraNodeRunDecoderVocoder.hpp"

#include "kestrane/neural/Activations.hpp"
#include "kestrane/neural/AiNames.hpp"
#include "kestrane/neural/DenseLayers.hpp"

#include <algorithm>
#include <cstdio>

namespace kestrane::ai {
namespace {

constexpr int oneHotClasses = 256;
constexpr float leakiness = 0.2f;

// Builds tensor names such as wn5_subnet3_z1. Arguments the pattern does not use are ignored, and
// text beyond 63 characters would be cut off.
std::string formatted(const char* pattern, int a, int b = 0, int c = 0) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

layers::WaveNetBlockParams bandBlockConfig(int modelRate, int band, int n, int conditioning) {
    layers::WaveNetBlockParams c;
    c.inChannels = n;
    c.condChannels = conditioning;
    // Band 0 gets no state input because its own output is that state: processPart hands it to the
    // later bands.
    c.stateChannels = band == 0 ? 0 : LumbraNodeRunDecoderVocoder::bandChannels;
    c.initialKernelSize = 1;
    c.kernelSize = 2;
    if (modelRate == 24000) {
        c.dilationCycle = band == 0 ? 3 : 4;
        c.numLayers = band == 0 ? 10 : 5;
    } else {
        c.dilationCycle = 5;
        c.numLayers = 10;
    }
    c.firstSkipLayer = 0;
    c.residualChannels = LumbraNodeRunDecoderVocoder::bandChannels;
    c.skipChannels = LumbraNodeRunDecoderVocoder::bandChannels;
    c.hasResidual1x1 = true;
    c.averageSkips = false;
    c.name = formatted("wn%d", band);
    return c;
}

// Builds the tree for one band. A step at the top level covers four coefficients, at the middle
// level two, at the bottom one, so a band of 12 has 3 * 2 * 2 steps. The band width has to be a
// multiple of four for the tree to cover it.
LumbraSamplingTree buildTree(layers::LayerWeightsContainer& weights, int band, int width, layers::LoadReport& report) {
    LumbraSamplingTree tree;
    const int shapes[3][4] = {// steps, width, group, inputs
                              {width / 4, 50, 4, LumbraNodeRunDecoderVocoder::bandChannels},
                              {2, 50, 2, 50},
                              {2, 40, 1, 50}};
    for (int l = 0; l < 3; ++l) {
        LumbraSamplingLevel& level = tree.levels[l];
        level.steps = shapes[l][0];
        level.width = shapes[l][1];
        level.group = shapes[l][2];
        level.inputs = shapes[l][3];
        // One row of activations per step, filled together by the level's condition layer.
        level.activations.assign(static_cast<std::size_t>(level.steps) * level.width, 0.0f);
        layers::loadLayer(weights, formatted("wn%d_subnet%d_CNN1", band, l + 1),
                          layers::LoadRequest::arrays(level.inputs, level.steps * level.width), level.condition,
                          report);
        level.stepLayers.resize(level.steps);
        // The bottom level looks at a single earlier coefficient, spread over 256 classes; the
        // upper levels take the previous group of four or two values directly.
        const int stepInputs = l == 2 ? oneHotClasses : level.group;
        // Band 0 has no layer for step 0, as nothing precedes its first coefficient. The empty
        // entry stays so that stepLayers is still indexed by step, and descend skips it by the
        // same condition.
        for (int i = band == 0 ? 1 : 0; i < level.steps; ++i) {
            layers::LayerTensors& step = level.stepLayers[i];
            layers::loadLayer(weights, formatted("wn%d_subnet%d_z%d", band, l + 1, i),
                              layers::LoadRequest::arrays(stepInputs, level.width), step, report);
            if (l == 2) {
                // Level by level, so that a step reads its two levels' runs instead of two values a row.
                std::vector<float> byLevel(step.weights.size());
                layers::levelMajorOneHot(step.weights.data(), level.width, oneHotClasses, byLevel.data());
                step.weights = std::move(byLevel);
            }
        }
    }
    // The 40 inputs are the bottom level's width; the 6 outputs are the weights, means and scales
    // of two components, as drawLumbraMixture expects them.
    layers::loadLayer(weights, formatted("wn%d_subnet_out", band), layers::LoadRequest::arrays(40, 6), tree.output,
                      report);
    return tree;
}

}  // namespace

LumbraNodeRunDecoderVocoder::LumbraNodeRunDecoderVocoder(LumbraContext& context, layers::LoadReport& report)
    : LumbraNode(std::string(names::lumbra::decoderVocoder)),
      n_(context.sizes.hop),
      withConfidence_(context.config.dnnF0),
      synthesis_(context.sizes.hop) {
    const int rate = context.modelSampleRate();
    // The last edge equals the hop, 120 or 160, so the bands together fill the whole coefficient
    // buffer.
    edges_ = rate == 24000 ? std::vector<int>{0, 12, 24, 40, 80, 120} : std::vector<int>{0, 12, 24, 40, 80, 120, 160};
    // Sized before the blocks are created, because its length is their conditioning width. It has
    // to match what processPart copies in.
    conditioning_.assign(context.sizes.melEncoderChannels + context.sizes.f0Channels +
                             (withConfidence_ ? context.sizes.f0ConfidenceChannels : 0),
                         0.0f);
    for (std::size_t j = 0; j + 1 < edges_.size(); ++j) {
        const int band = static_cast<int>(j);
        blocks_.push_back(layers::createWaveNetBlock(
            bandBlockConfig(rate, band, n_, static_cast<int>(conditioning_.size())), context.weights, report));
        trees_.push_back(buildTree(context.weights, band, edges_[j + 1] - edges_[j], report));
    }
    for (auto* buffer : {&coefficients_, &previous_, &expanded_}) {
        buffer->assign(n_, 0.0f);
    }
    firstBand_.assign(bandChannels, 0.0f);
}

// Walks the tree depth first: each step finishes its whole subtree, and so draws its coefficients,
// before the next step starts. That order cannot change, since the next step reads those
// coefficients.
void LumbraNodeRunDecoderVocoder::descend(LumbraSamplingTree& tree, int l, const float* condition, int destination,
                                          int band) {
    LumbraSamplingLevel& level = tree.levels[l];
    layers::nnDenseOneHot(condition, level.activations.data(), level.condition.weights.data(),
                          level.condition.biasOrNull(), level.inputs, level.steps * level.width, false, 0);
    for (int i = 0; i < level.steps; ++i) {
        float* step = level.activations.data() + static_cast<std::size_t>(i) * level.width;
        if (i > 0 || band > 0) {
            // Points at the group just before this step's own. In band 1, which starts at 12, step
            // 0 of the top level reads coefficients 8 to 11 from band 0, and step 1 reads 12 to
            // 15, drawn a moment earlier in this same hop.
            const float* before = coefficients_.data() + destination + (i - 1) * level.group;
            const layers::LayerTensors& z = level.stepLayers[i];
            if (l == 2) {
                layers::nnInterpolatedOneHotByLevel(*before, step, z.weights.data(), z.biasOrNull(), level.width, true,
                                                    oneHotClasses);
            } else {
                layers::nnDenseOneHot(before, step, z.weights.data(), z.biasOrNull(), level.group, level.width, true,
                                      0);
            }
        }
        // The leaky activation comes after the earlier coefficients have been worked in, and its
        // result is what the next level or the output layer receives.
        for (int k = 0; k < level.width; ++k) {
            step[k] = step[k] >= 0.0f ? step[k] : step[k] * leakiness;
        }
        if (l < 2) {
            descend(tree, l + 1, step, destination + i * level.group, band);
        } else {
            layers::nnDenseOneHot(step, tree.mixture.data(), tree.output.weights.data(), tree.output.biasOrNull(),
                                  level.width, static_cast<int>(tree.mixture.size()), false, 0);
            // Written straight into the shared buffer, where the following steps and bands find
            // it.
            coefficients_[destination + i] = drawLumbraMixture(tree.mixture.data(), band, random_);
        }
    }
}

void LumbraNodeRunDecoderVocoder::process(LumbraContext& context) {
    for (std::size_t band = 0; band < blocks_.size(); ++band) {
        processPart(context, band);
    }
}

// Runs a single band, so that a hop can be split over several calls. The output is complete only
// after the call for the last band.
void LumbraNodeRunDecoderVocoder::processPart(LumbraContext& context, std::size_t j) {
    if (j == 0) {
        // The order mel, pitch, confidence is the layout the blocks' conditioning input receives.
        // It is gathered once per hop, and the later bands reuse it.
        auto at = std::copy(context.melEncoding.begin(), context.melEncoding.end(), conditioning_.begin());
        at = std::copy(context.f0Encoding.begin(), context.f0Encoding.end(), at);
        if (withConfidence_) {
            std::copy(context.f0ConfidenceEncoding.begin(), context.f0ConfidenceEncoding.end(), at);
        }
    }
    layers::WaveNetBlock& block = *blocks_[j];
    // previous_ still holds the complete last hop for every band, because it is replaced only
    // after the last one.
    layers::runWaveNetBlock(previous_.data(), conditioning_.data(), j == 0 ? nullptr : firstBand_.data(), block);
    layers::nnTanhInPlace(block.skipSum.data(), bandChannels);
    if (j == 0) {
        std::copy(block.skipSum.begin(), block.skipSum.end(), firstBand_.begin());
    }
    descend(trees_[j], 0, block.skipSum.data(), edges_[j], static_cast<int>(j));
    if (j + 1 < blocks_.size()) {
        return;
    }
    // The first half of the fade-in is muted; after that the gain is (fadeCounter_ - 5) * 0.2, a
    // formula that turns a count of 7 into 0.4.
    if (fadeCounter_ < fadeInBlocks) {
        const float gain = fadeCounter_ < fadeInBlocks / 2 ? 0.0f : static_cast<float>(fadeCounter_ - 5) * 0.2f;
        for (float& c : coefficients_) {
            c *= gain;
        }
        ++fadeCounter_;
    }
    // Stored after the fade but before expansion: the network is fed its own compressed scale,
    // while the synthesis takes the expanded copy. A muted coefficient of 0 still expands to
    // 0.00001.
    std::copy(coefficients_.begin(), coefficients_.end(), previous_.begin());
    std::transform(coefficients_.begin(), coefficients_.end(), expanded_.begin(), expandLumbraCoefficient);
    synthesis_.synthesise(expanded_.data(), context.output.data());
}

// Clears the feedback, the overlap tail and the fade counter, so the next hop fades in again. The
// conditioning and firstBand_ need no clearing, as band 0 rewrites them before they are read.
void LumbraNodeRunDecoderVocoder::reset(LumbraContext&) {
    for (auto* buffer : {&coefficients_, &previous_, &expanded_}) {
        std::fill(buffer->begin(), buffer->end(), 0.0f);
    }
    synthesis_.reset();
    fadeCounter_ = 0;
}

}  // namespace kestrane::ai

/*
 * Draws one band of coefficients through a tree of levels. Every block of a level is split into
 * smaller child blocks, and a child's state is made from its parent's state plus the values drawn
 * just before it, until blocks of one coefficient remain and each is drawn from a mixture of
 * logistics. The constructor checks the shape, loads the weights and sizes the scratch buffers.
 * Those buffers belong to the object, so one instance can run only one sample call at a time.
 */
#include "kestrane/ai/dozudu3/DoZudu3SamplingNet.hpp"

#include "kestrane/neural/Activations.hpp"
#include "kestrane/neural/DenseLayers.hpp"
#include "kestrane/neural/MixtureOfLogistics.hpp"

#include <cstdio>
#include <stdexcept>
#include <string>

namespace kestrane::ai {
namespace {

using layers::LoadRequest;

[[noreturn]] void refuse(const DoZudu3SamplingShape& shape, const std::string& text) {
    throw std::invalid_argument("DoZudu3SamplingNet => band " + std::to_string(shape.band) + ": " + text);
}

void checkShape(const DoZudu3SamplingShape& shape) {
    // An empty list is handled apart so that the unsigned subtraction cannot wrap. Three channel
    // counts mean two levels, since the first count belongs to the parent state passed in by the
    // caller.
    const std::size_t levels = shape.channels.size() - (shape.channels.empty() ? 0 : 1);
    if (levels < 1 || levels > doZudu3LargestSamplingLevels || shape.blockSizes.size() != levels + 1) {
        refuse(shape, "1 to " + std::to_string(doZudu3LargestSamplingLevels) +
                          " levels with one channel count and one block size each are needed");
    }
    for (const int channels : shape.channels) {
        if (channels < 1 || channels > doZudu3LargestSamplingChannels) {
            refuse(shape, "a channel count of " + std::to_string(channels) + " is outside 1 to " +
                              std::to_string(doZudu3LargestSamplingChannels));
        }
    }
    // The last level draws exactly one value per child at position + k and looks back one value,
    // so its blocks cannot be larger.
    if (shape.blockSizes.back() != 1) {
        refuse(shape, "the last block size must be 1");
    }
    // Sizes 16, 4, 1 pass and give 4 children at both levels, while 16, 6, 1 is refused because 16
    // % 6 is 4. Equal neighbours pass with a single child. Testing child < 1 first also keeps zero
    // away from the remainder.
    for (std::size_t l = 1; l <= levels; ++l) {
        const int parent = shape.blockSizes[l - 1], child = shape.blockSizes[l];
        if (child < 1 || parent < child || parent % child != 0) {
            refuse(shape, "block size " + std::to_string(parent) + " is not refined by " + std::to_string(child));
        }
    }
}

// The format may use fewer than three numbers, as snprintf ignores surplus arguments. That is how
// the output layer's name gets by with the band alone.
std::string layerName(int band, const char* format, int level, int child = 0) {
    char name[64];
    std::snprintf(name, sizeof name, format, band, level, child);
    return name;
}

}  // namespace

// The shape is checked before anything is sized from it, as the divisions and allocations below
// rely on it. The report is consulted only after the last load request.
DoZudu3SamplingNet::DoZudu3SamplingNet(DoZudu3SamplingShape shape, layers::LayerWeightsContainer& weights,
                                       layers::LoadReport& report)
    : shape_(std::move(shape)) {
    checkShape(shape_);
    // A gated level needs two values per channel, one for the tanh half and one for the sigmoid
    // half.
    const int gate = shape_.gated ? 2 : 1;
    const int levelCount = static_cast<int>(shape_.channels.size()) - 1;
    levels_.resize(levelCount);
    for (int l = 1; l <= levelCount; ++l) {
        Level& level = levels_[l - 1];
        level.channels = shape_.channels[l];
        level.blockSize = shape_.blockSizes[l];
        level.children = shape_.blockSizes[l - 1] / shape_.blockSizes[l];
        level.width = gate * level.channels;
        layers::loadLayer(weights, layerName(shape_.band, "wn%d_subnet%d_CNN1", l),
                          LoadRequest::arrays(shape_.channels[l - 1], level.width * level.children), level.parentLayer,
                          report);
        // Upper levels look at the preceding block as plain values, one input for each. The last
        // level looks at a single preceding coefficient, coded as one of oneHotLevels inputs.
        const int childInputs = l == levelCount ? oneHotLevels : level.blockSize;
        level.childLayers.resize(level.children);
        for (int k = 0; k < level.children; ++k) {
            layers::LayerTensors& child = level.childLayers[k];
            layers::loadLayer(weights, layerName(shape_.band, "wn%d_subnet%d_z%d", l, k),
                              LoadRequest::vectors(childInputs, level.width), child, report);
            if (l == levelCount) {
                // Code by code, so that a coefficient's one-hot code reads one run of weights instead of one
                // value from each of `width` rows.
                std::vector<float> byCode(child.weights.size());
                layers::levelMajorOneHot(child.weights.data(), level.width, oneHotLevels, byCode.data());
                child.weights = std::move(byCode);
            }
        }
        level.slots.assign(static_cast<std::size_t>(level.width) * level.children, 0.0f);
        level.states.assign(static_cast<std::size_t>(level.channels) * level.children, 0.0f);
    }
    // The output layer gives three values for each mixture component.
    layers::loadLayer(weights, layerName(shape_.band, "wn%d_subnet_out", 0),
                      LoadRequest::vectors(shape_.channels.back(), 3 * components), outLayer_, report);
    mixture_.assign(3 * components, 0.0f);
    report.throwIfRefused();
}

// Biases are not counted, and neither are the child layers of the last level. The address
// comparison works because the loop variable refers to the vector's own elements.
std::size_t DoZudu3SamplingNet::weightCount() const {
    std::size_t count = outLayer_.weights.size();
    for (const Level& level : levels_) {
        count += level.parentLayer.weights.size();
        if (&level != &levels_.back()) {
            for (const layers::LayerTensors& child : level.childLayers)
                count += child.weights.size();
        }
    }
    return count;
}

// Writes blockSizes[0] coefficients to band and expects channels[0] values in parent. For any band
// but 0, the values just in front of band are read too, as many as the first level's block size,
// so band must point into a frame whose earlier part is already drawn.
void DoZudu3SamplingNet::sample(const float* parent, float* band, layers::NetworkRandomGenerator& generator) {
    sampleLevel(1, parent, band, 0, generator);
}

// Adds what was drawn just before this child to its slot. Without a predecessor an upper level
// adds nothing, not even the bias, whereas the last level still adds the column for the value 0
// and the bias.
void DoZudu3SamplingNet::addPrevious(const Level& level, int child, const float* position, bool first,
                                     float* slot) const {
    const layers::LayerTensors& layer = level.childLayers[child];
    if (&level == &levels_.back()) {
        // The coefficient just before, one-hot coded: its weights are one column of the layer.
        const float previous = first ? 0.0f : position[child - 1];
        const int code = layers::hardLevel(previous, oneHotLevels);
        // Relies on the code-by-code order set up in the constructor: with a width of 32, code 5
        // uses weights 160 to 191.
        const float* column = layer.weights.data() + static_cast<std::size_t>(code) * level.width;
        for (int o = 0; o < level.width; ++o) {
            slot[o] += column[o] + layer.bias[o];
        }
        return;
    }
    if (!first) {
        layers::nnDenseOneHot(position + (child - 1) * level.blockSize, slot, layer.weights.data(), layer.bias.data(),
                              level.blockSize, level.width, true, 0);
    }
}

// Goes depth first, so that all coefficients of one child are drawn before the next child looks
// back at them. The offset is counted from the start of the band and serves only to recognise its
// very first block.
void DoZudu3SamplingNet::sampleLevel(int l, const float* parent, float* position, int offset,
                                     layers::NetworkRandomGenerator& generator) {
    Level& level = levels_[l - 1];
    const int inputs = shape_.channels[l - 1];
    // Without gating, width equals channels, so the states can be filled directly and activated in
    // place.
    float* target = shape_.gated ? level.slots.data() : level.states.data();
    // One product covers the parent's share for all children. The share of the previous values has
    // to wait for the loop, because they do not exist until the sibling before has been drawn.
    layers::nnDenseOneHot(parent, target, level.parentLayer.weights.data(), level.parentLayer.biasOrNull(), inputs,
                          level.width * level.children, false, 0);
    const bool last = l == static_cast<int>(levels_.size());
    for (int k = 0; k < level.children; ++k) {
        float* slot = target + static_cast<std::size_t>(k) * level.width;
        const bool first = k == 0 && shape_.band == 0 && offset == 0;  // nothing precedes the frame's first block
        addPrevious(level, k, position, first, slot);
        float* state = level.states.data() + static_cast<std::size_t>(k) * level.channels;
        if (shape_.gated) {
            // The slot is spent once its state is made: both halves turn in place, eight values at a time.
            layers::nnTanhInPlace(slot, level.channels);
            layers::nnSigmoidInPlace(slot + level.channels, level.channels);
            for (int c = 0; c < level.channels; ++c) {
                state[c] = slot[c] * slot[level.channels + c];
            }
        } else {
            layers::nnTanhInPlace(state, level.channels);
        }
        if (!last) {
            // The recursion writes only to buffers of deeper levels, so the slots of the remaining
            // siblings survive it. With block sizes 16, 4, 1, child 2 of the first level covers
            // coefficients 8 to 11.
            sampleLevel(l + 1, state, position + k * level.blockSize, offset + k * level.blockSize, generator);
            continue;
        }
        layers::nnDenseOneHot(state, mixture_.data(), outLayer_.weights.data(), outLayer_.bias.data(), level.channels,
                              3 * components, false, 0);
        // The drawn value goes straight into the band, where the next pass of the loop reads it as
        // its predecessor.
        layers::sampleMixtureOfLogistics(shape_.mode, mixture_.data(), position + k, components, shape_.band, 65536,
                                         generator);
    }
}

}  // namespace kestrane::ai

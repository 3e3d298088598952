/*
 * Loads one named layer's weights and biases, or its biases alone, from a serialised blob, and
 * lists the layer names such a blob holds. Both loaders build a request and share one helper,
 * which parses the whole blob on each call and turns the outcome into a status with a message.
 * Parse errors are caught here and come back as results.
 */
#include "kestrane/signal/DnnF0LayerWeights.hpp"

#include "kestrane/neural/LayerWeights.hpp"

#include <algorithm>

namespace kestrane::signal {

namespace layers = kestrane::ai::layers;

namespace {

// The network layers' loader on a blob parsed for this one layer; a malformed blob finds no layer.
DnnF0LayerLoad loadFromBlob(std::span<const std::byte> blob, const std::string& name,
                            const layers::LoadRequest& request, std::vector<float>* weights,
                            std::vector<float>& biases) {
    layers::LayerWeightsContainer container;
    try {
        container = layers::LayerWeightsContainer::parse(blob);
    } catch (const layers::LayerWeightsError&) {
        return {DnnF0LayerLoad::notFound, "WARNING: " + name + " not loaded! (malformed layer weights)"};
    }
    layers::LayerTensors tensors;
    layers::LoadReport report;
    const layers::LoadStatus status = layers::loadLayer(container, name, request, tensors, report);
    // The vectors are replaced before the status is looked at, so a missing or refused layer
    // overwrites them too; a malformed blob has already returned and leaves them as they were.
    if (weights != nullptr)
        *weights = std::move(tensors.weights);
    biases = std::move(tensors.bias);
    switch (status) {
        case layers::LoadStatus::loaded: return {DnnF0LayerLoad::loaded, {}};
        case layers::LoadStatus::missing: return {DnnF0LayerLoad::notFound, "WARNING: " + name + " not loaded!"};
        case layers::LoadStatus::refused: break;
    }
    // This relies on a refused load leaving at least one message in the report.
    return {DnnF0LayerLoad::refused, report.refused.front()};
}

}  // namespace

DnnF0LayerLoad dnnf0LoadBiases(std::span<const std::byte> blob, const std::string& name, std::vector<float>& biases) {
    // The caller must size biases beforehand: its length is the count requested, and its contents
    // are then replaced.
    auto request = layers::LoadRequest::biasOnly(static_cast<int>(biases.size()));
    request.keepZeroBias = false;
    return loadFromBlob(blob, name, request, nullptr, biases);
}

DnnF0LayerLoad dnnf0LoadLayer(std::span<const std::byte> blob, const std::string& name, std::vector<float>& weights,
                              std::vector<float>& biases, int inputCount, int outputCount) {
    return loadFromBlob(blob, name, layers::LoadRequest::arrays(inputCount, outputCount), &weights, biases);
}

DnnF0BlobLayout dnnf0WalkLayerBlob(std::span<const std::byte> blob) {
    try {
        const auto container = layers::LayerWeightsContainer::parse(blob);
        DnnF0BlobLayout layout;
        for (const auto& layer : container.layers())
            layout.names.push_back(layer.name);
        layout.endOffset = container.serialisedSize();
        return layout;
    } catch (const layers::LayerWeightsError&) {
        // A malformed blob gives a default layout, dropping any names gathered so far.
        return {};
    }
}

}  // namespace kestrane::signal

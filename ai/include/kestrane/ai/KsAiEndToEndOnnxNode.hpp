#pragma once

#include "kestrane/ai/KsAiEndToEndContext.hpp"
#include "kestrane/ai/KsAiNode.hpp"
#include "kestrane/ai/OnnxStatefulModel.hpp"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrane::ai {

// The index of the description stored under name; std::runtime_error naming it when there is none.
template <class Description>
std::int64_t locateTensorIndex(const std::string& name, const std::unordered_map<std::string, Description>& table) {
    const auto found = table.find(name);
    if (found == table.end()) {
        throw std::runtime_error("kestrane::ai::locateTensorIndex => can't find " + name);
    }
    return found->second.index;
}

// The network's run on one mel frame, the speaker and its fed-back states; its spectrum frame (the output named "spec")
// and phase frame go onto the context's histories.
class KsAiEndToEndOnnxNode : public KsAiNode<KsAiEndToEndContext> {
public:
    // Loads modelFolder / model (its ".dat" file when encrypted, else its ".onnx" file) and checks every
    // position and size the configuration names against the network's tensors (std::runtime_error).
    KsAiEndToEndOnnxNode(const KsAiEndToEndContext& context, bool encrypted);

    void process(KsAiEndToEndContext& context) override;
    // Clears the histories; the network's states carry on.
    void reset(KsAiEndToEndContext& context) override;

    const OnnxStatefulModel::StatePairs& statePairs() const noexcept { return statePairs_; }

private:
    void checkAgainstModel(const EndToEndConfig& config) const;

    std::vector<std::vector<float>> spectrumFrame_;
    std::vector<std::vector<float>> phaseFrame_;
    OnnxStatefulModel model_;
    std::int64_t melInputIndex_ = 0;
    std::int64_t speakerInputIndex_ = -1;
    std::int64_t spectrumOutputIndex_ = 0;
    std::int64_t phaseOutputIndex_ = 0;
    OnnxStatefulModel::StatePairs statePairs_;
};

}  // namespace kestrane::ai

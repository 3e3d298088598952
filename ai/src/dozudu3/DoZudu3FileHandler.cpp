/*
 * Turns a model descriptor into file paths inside one folder and reads the configuration and
 * weights stored there. The descriptor "abc" leads to abc_cfg.dat and abc_wgt.dat, while the
 * vocoder and encoder weights have fixed names that do not depend on it.
 */
#include "kestrane/ai/dozudu3/DoZudu3FileHandler.hpp"

#include <stdexcept>

namespace kestrane::ai {
namespace {

// Without this check an empty descriptor would lead to a file called just "_cfg.dat". The result
// refers to the argument itself and must not outlive it.
const std::string& nonEmptyDescriptor(const std::string& descriptor) {
    if (descriptor.empty()) {
        throw std::runtime_error("model_descriptor is empty!");
    }
    return descriptor;
}

}  // namespace

std::filesystem::path DoZudu3FileHandler::configPath(const std::string& descriptor) const {
    return folder_.file(nonEmptyDescriptor(descriptor) + "_cfg.dat");
}

std::filesystem::path DoZudu3FileHandler::weightsPath(const std::string& descriptor) const {
    return folder_.file(nonEmptyDescriptor(descriptor) + "_wgt.dat");
}

DoZudu3ModelDescriptor DoZudu3FileHandler::readConfig(const std::string& descriptor) const {
    const std::filesystem::path path = configPath(descriptor);
    const std::u16string text =
        folder_.readText(path, "model file", "directory does not exist or model config not found inside");
    DoZudu3ModelDescriptor model;
    parseDoZudu3ModelDescriptor(path.wstring(), text, model);
    return model;
}

layers::LayerWeightsContainer DoZudu3FileHandler::readWeights(const std::string& descriptor) const {
    return readWeightsFile(weightsPath(descriptor));
}

layers::LayerWeightsContainer DoZudu3FileHandler::readVocoderWeights() const {
    return readWeightsFile(folder_.file("stsvoc_wgt.dat"));
}

layers::LayerWeightsContainer DoZudu3FileHandler::readEncoderWeights() const {
    return readWeightsFile(folder_.file("gruenc_wgt.dat"));
}

// The model, vocoder and encoder readers all end here, so a failed read is reported with the same
// texts for each.
layers::LayerWeightsContainer DoZudu3FileHandler::readWeightsFile(const std::filesystem::path& path) const {
    return folder_.readWeights(path, "weights file", "directory does not exist or weights file does not exist");
}

}  // namespace kestrane::ai

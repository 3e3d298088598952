#include "kestrane/voices/AiNodeFactory.hpp"

#include "kestrane/ai/VAudioNodeAiDdspHarmonic.hpp"
#include "kestrane/ai/VAudioNodeAiDoZudu3.hpp"
#include "kestrane/ai/VAudioNodeAiEndToEnd.hpp"
#include "kestrane/ai/VAudioNodeAiLumbra.hpp"
#include "kestrane/ai/VAudioNodeNoiseSuppressionDTLN.hpp"
#include "kestrane/core/Exceptions.hpp"

#include <algorithm>

namespace kestrane::core::nodes {
namespace {

std::string_view registeredNameOf(std::string_view typeName) { return typeName.substr(0, typeName.find("--")); }

template <class Node>
std::unique_ptr<FAudioNode> createAiNode(float sampleRate, const std::string& modelPath,
                                         const std::string& descriptor) {
    return std::make_unique<Node>(sampleRate, modelPath, descriptor);
}

}  // namespace

AiNodeFactory::AiNodeFactory() {
    // The other families join as their processors are built.
    registerType(std::string(VAudioNodeNoiseSuppressionDTLN::typeName), createAiNode<VAudioNodeNoiseSuppressionDTLN>);
    typeTable_.emplace(VAudioNodeNoiseSuppressionDTLN::typeName, AiNodeType::Dtln);
    registerType(std::string(VAudioNodeAiEndToEndMonolithic::typeName), createAiNode<VAudioNodeAiEndToEndMonolithic>);
    typeTable_.emplace(VAudioNodeAiEndToEndMonolithic::typeName, AiNodeType::EndToEnd);
    registerType(std::string(VAudioNodeAiEndToEndConsumerProducer::typeName),
                 createAiNode<VAudioNodeAiEndToEndConsumerProducer>);
    typeTable_.emplace(VAudioNodeAiEndToEndConsumerProducer::typeName, AiNodeType::EndToEnd);
    registerType(std::string(VAudioNodeAiLumbraMonolithic::typeName), createAiNode<VAudioNodeAiLumbraMonolithic>);
    typeTable_.emplace(VAudioNodeAiLumbraMonolithic::typeName, AiNodeType::Lumbra);
    registerType(std::string(VAudioNodeAiLumbraConsumerProducer::typeName),
                 createAiNode<VAudioNodeAiLumbraConsumerProducer>);
    typeTable_.emplace(VAudioNodeAiLumbraConsumerProducer::typeName, AiNodeType::Lumbra);
    registerType(std::string(VAudioNodeAiDdspHarmonicMonolithic::typeName),
                 createAiNode<VAudioNodeAiDdspHarmonicMonolithic>);
    typeTable_.emplace(VAudioNodeAiDdspHarmonicMonolithic::typeName, AiNodeType::DdspHarmonic);
    registerType(std::string(VAudioNodeAiDdspHarmonicConsumerProducer::typeName),
                 createAiNode<VAudioNodeAiDdspHarmonicConsumerProducer>);
    typeTable_.emplace(VAudioNodeAiDdspHarmonicConsumerProducer::typeName, AiNodeType::DdspHarmonic);
    registerType(std::string(VAudioNodeAiDoZudu3Monolithic::typeName), createAiNode<VAudioNodeAiDoZudu3Monolithic>);
    typeTable_.emplace(VAudioNodeAiDoZudu3Monolithic::typeName, AiNodeType::DoZudu3);
    registerType(std::string(VAudioNodeAiDoZudu3ConsumerProducer::typeName),
                 createAiNode<VAudioNodeAiDoZudu3ConsumerProducer>);
    typeTable_.emplace(VAudioNodeAiDoZudu3ConsumerProducer::typeName, AiNodeType::DoZudu3);
}

std::pair<std::string, AiNodeType> AiNodeFactory::getNodeType(std::string_view typeName) const {
    const std::string_view name = registeredNameOf(typeName);
    const auto found = typeTable_.find(name);
    if (found == typeTable_.end()) {
        throw exceptions::ObjectCreationException("AiNodeFactory::getNodeType => node name (" + std::string(name) +
                                                  ") is not registered in the factory");
    }
    return {found->first, found->second};
}

std::string AiNodeFactory::getDefaultModelDescriptor(AiNodeType type) {
    switch (type) {
        case AiNodeType::DdspHarmonic: return "ksai_cfg";
        case AiNodeType::Lumbra: return "lumbra_cfg";
        case AiNodeType::Dtln: return "dtln_cfg";
        case AiNodeType::EndToEnd: return "end_to_end_cfg";
        case AiNodeType::DoZudu3: return "dozudu3_cfg";
    }
    return {};
}

std::string AiNodeFactory::parseModelDescriptor(AiNodeType type,
                                                const std::vector<std::unique_ptr<parameters::FAudioParam>>& parameters,
                                                const std::vector<AttributeEntry>& attributes) {
    const auto attribute = std::find_if(attributes.begin(), attributes.end(), [](const AttributeEntry& entry) {
        return entry.name == modelDescriptorAttribute;
    });
    if (attribute == attributes.end()) {
        return getDefaultModelDescriptor(type);
    }
    if (attribute->value.getTag() != AttributeValueVariant::Text) {
        throw std::runtime_error(
            "AiNodeFactory::parseModelDescriptor => 'model_descriptor' attribute found in AI node, but it "
            "is not a string (type " +
            std::to_string(attribute->value.getTag()) + ")");
    }
    const std::string& text = attribute->value.getText();
    if (text.empty() || attribute->kind != AttributeEntry::Reference) {
        return text;
    }
    const auto parameter = std::find_if(parameters.begin(), parameters.end(),
                                        [&text](const auto& candidate) { return candidate->getName() == text; });
    if (parameter == parameters.end() || (*parameter)->getTypeName() != "VAudioParameterString") {
        throw std::runtime_error(
            "'model_descriptor' attribute found in AI node is a parameter reference, but the referenced "
            "parameter doesn't exist or is not a VAudioParameterString");
    }
    return std::string((*parameter)->getStringValue(1));
}

bool AiNodeFactory::isRegistered(std::string_view typeName) const {
    const std::string_view name = registeredNameOf(typeName);
    return typeTable_.find(name) != typeTable_.end() && TypeFactory::isRegistered(std::string(name));
}

std::unique_ptr<FAudioNode> AiNodeFactory::createNode(
    std::string_view typeName, float sampleRate, const std::filesystem::path& contentFolder,
    const std::vector<std::unique_ptr<parameters::FAudioParam>>& parameters,
    const std::vector<AttributeEntry>& attributes) const {
    const auto [name, type] = getNodeType(typeName);
    const std::string descriptor = parseModelDescriptor(type, parameters, attributes);
    return create(name, sampleRate, contentFolder.string(), descriptor);
}

}  // namespace kestrane::core::nodes

/*
 * Creates AI audio nodes by type name and supplies the config subfolder and model descriptor that
 * go with each AiNodeType. The constructor fills two tables under the same names: the creators,
 * and typeTable_, which gives a name its AiNodeType. createNode looks the name up, settles the
 * descriptor from the node's attributes, the graph's parameters or the type's default, and then
 * calls the creator. Invalid types and unknown names end in exceptions, not in a null node.
 */
#include "kestrane/voices/AiNodeFactory.hpp"

#include "kestrane/ai/VAudioNodeAiDdspHarmonic.hpp"
#include "kestrane/ai/VAudioNodeAiDoZudu3.hpp"
#include "kestrane/ai/VAudioNodeAiEndToEnd.hpp"
#include "kestrane/ai/VAudioNodeAiLumbra.hpp"
#include "kestrane/ai/VAudioNodeNoiseSuppressionDTLN.hpp"
#include "kestrane/core/Exceptions.hpp"

#include <algorithm>
#include <string>

namespace kestrane::core::nodes {
namespace {

namespace texts = ai::factory_texts;

// Keeps the part before the first separator. Without a separator, find returns npos and substr
// keeps the whole name.
std::string_view registeredNameOf(std::string_view typeName) {
    return typeName.substr(0, typeName.find(texts::nodeNameSeparator));
}

// The type's index into the factory's texts; ObjectCreationException naming the caller for any other value.
std::size_t textIndexOf(AiNodeType type, const char* caller) {
    // An enum variable can hold a number outside its named values, so both ends are checked before
    // the number is used to index the text arrays.
    const int number = static_cast<int>(type);
    if (number < 0 || number >= texts::typeCount) {
        throw exceptions::ObjectCreationException(std::string("AiNodeFactory::") + caller +
                                                  " => invalid type received (" + std::to_string(number) + ")");
    }
    return static_cast<std::size_t>(number);
}

// Gives every node class a creator with one common signature, which is what lets registerType take
// them all alike.
template <class Node>
std::unique_ptr<FAudioNode> createAiNode(float sampleRate, const std::string& modelPath,
                                         const std::string& descriptor) {
    return std::make_unique<Node>(sampleRate, modelPath, descriptor);
}

}  // namespace

// Each class needs both entries under the same typeName: isRegistered asks both tables, while
// getNodeType reads only typeTable_. The Monolithic and ConsumerProducer classes of a family share
// one AiNodeType, and so the same subfolder and default descriptor; only the name tells them apart
// when a node is created.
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

// Looks the name up without its suffix. With toInlineForm, the first occurrence of the type name
// fragment is replaced before the lookup, so the exception for an unknown name shows the rewritten
// key and not the name passed in.
AiNodeFactory::NodeType AiNodeFactory::getNodeType(std::string_view nodeName, bool toInlineForm) const {
    std::string key(registeredNameOf(nodeName));
    if (const std::size_t fragment = key.find(texts::typeNameFragment); toInlineForm && fragment != std::string::npos) {
        key.replace(fragment, texts::typeNameFragment.size(), texts::fragmentReplacement);
    }
    const auto found = typeTable_.find(key);
    if (found == typeTable_.end()) {
        throw exceptions::ObjectCreationException("AiNodeFactory::getNodeType => node name (" + key +
                                                  ") is not registered in the factory");
    }
    // The key comes from the table, not from the argument, so createNode passes on exactly the
    // name the class was registered under.
    return {found->first, found->second, getConfigSubfolder(found->second)};
}

std::filesystem::path AiNodeFactory::getConfigSubfolder(AiNodeType type) {
    return std::filesystem::path(texts::configSubfolders[textIndexOf(type, "getConfigSubfolder")]);
}

std::string AiNodeFactory::getDefaultModelDescriptor(AiNodeType type) {
    return std::string(texts::defaultModelDescriptors[textIndexOf(type, "getDefaultModelDescriptor")]);
}

// Picks the descriptor in this order: no attribute gives the type's default, a plain text is used
// as it stands, and a reference gives the text held by the named parameter. If several entries
// carry the attribute name, the first one counts.
std::string AiNodeFactory::parseModelDescriptor(AiNodeType type,
                                                const std::vector<std::unique_ptr<parameters::FAudioParam>>& parameters,
                                                const std::vector<AttributeEntry>& attributes) {
    const auto attribute = std::find_if(attributes.begin(), attributes.end(), [](const AttributeEntry& entry) {
        return entry.name == modelDescriptorAttribute;
    });
    if (attribute == attributes.end()) {
        return getDefaultModelDescriptor(type);
    }
    // A number in the JSON becomes a Number entry in parseNodeAttributes, so a descriptor written
    // as 3 instead of "3" throws here.
    if (attribute->value.getTag() != AttributeValueVariant::Text) {
        throw std::runtime_error(
            "AiNodeFactory::parseModelDescriptor => 'model_descriptor' attribute found in AI node, but it "
            "is not a string (type " +
            std::to_string(attribute->value.getTag()) + ")");
    }
    const std::string& text = attribute->value.getText();
    // An empty text is returned even for a reference, which is what an attribute made of the
    // prefix alone turns into; no parameter is searched for then.
    if (text.empty() || attribute->kind != AttributeEntry::Reference) {
        return text;
    }
    const auto parameter = std::find_if(parameters.begin(), parameters.end(),
                                        [&text](const auto& candidate) { return candidate->getName() == text; });
    // The end test must come first, since the iterator may only be dereferenced when a parameter
    // was found.
    if (parameter == parameters.end() || (*parameter)->getTypeName() != "VAudioParameterString") {
        throw std::runtime_error(
            "'model_descriptor' attribute found in AI node is a parameter reference, but the referenced "
            "parameter doesn't exist or is not a VAudioParameterString");
    }
    return std::string((*parameter)->getStringValue(1));
}

// Cuts the suffix as getNodeType does, so both accept the same suffixed names.
bool AiNodeFactory::isRegistered(std::string_view typeName) const {
    const std::string_view name = registeredNameOf(typeName);
    return typeTable_.find(name) != typeTable_.end() && TypeFactory::isRegistered(std::string(name));
}

// The type has to be resolved first because the default descriptor depends on it. The content
// folder becomes the modelPath argument of the creator. Exceptions pass through to the caller;
// AudioEffectLoader::createAiNode logs them and throws them on.
std::unique_ptr<FAudioNode> AiNodeFactory::createNode(
    std::string_view typeName, float sampleRate, const std::filesystem::path& contentFolder,
    const std::vector<std::unique_ptr<parameters::FAudioParam>>& parameters,
    const std::vector<AttributeEntry>& attributes) const {
    const NodeType found = getNodeType(typeName);
    const std::string descriptor = parseModelDescriptor(found.type, parameters, attributes);
    return create(found.key, sampleRate, contentFolder.string(), descriptor);
}

}  // namespace kestrane::core::nodes

#pragma once

#include "kestrane/ai/AiNodeSettings.hpp"
#include "kestrane/core/Factory.hpp"
#include "kestrane/graph/AttributeEntry.hpp"
#include "kestrane/graph/FAudioNode.hpp"
#include "kestrane/graph/FAudioParam.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::core::nodes {

enum class AiNodeType : std::int16_t { DdspHarmonic = 0, Lumbra = 1, Dtln = 2, EndToEnd = 3, DoZudu3 = 4 };

// The AI voice node types, each under its class name, built with the sample rate, the folder their model
// files are found in (the content folder) and a model descriptor taken from the node's
// "model_descriptor" attribute. Anything after "--" in a type name is a suffix the factory ignores. The
// texts it works with are the AI code's (AiNodeFactoryTexts.hpp).
class AiNodeFactory : public arch::Factory<std::string, FAudioNode, float, const std::string&, const std::string&> {
    using TypeFactory = arch::Factory<std::string, FAudioNode, float, const std::string&, const std::string&>;

public:
    static constexpr std::string_view modelDescriptorAttribute = ai::modelDescriptorAttribute;

    AiNodeFactory();

    struct NodeType {
        std::string key;  // the registered name
        AiNodeType type;
        std::filesystem::path configSubfolder;
    };

    // The registered name of a node name (its suffix aside), its family and the family's configuration
    // subfolder; with toInlineForm, a worker-thread name is taken as its inline form's. ObjectCreationException
    // for a name not registered here.
    NodeType getNodeType(std::string_view nodeName, bool toInlineForm = false) const;
    // ObjectCreationException for a type outside the five.
    static std::filesystem::path getConfigSubfolder(AiNodeType type);
    static std::string getDefaultModelDescriptor(AiNodeType type);
    // The descriptor of one node: the attribute's text, or the text of the VAudioParameterString it
    // names, or the family's default without the attribute.
    static std::string parseModelDescriptor(AiNodeType type,
                                            const std::vector<std::unique_ptr<parameters::FAudioParam>>& parameters,
                                            const std::vector<AttributeEntry>& attributes);
    // Whether the name (suffix aside) is an AI node type; never throws.
    bool isRegistered(std::string_view typeName) const;
    std::unique_ptr<FAudioNode> createNode(std::string_view typeName, float sampleRate,
                                           const std::filesystem::path& contentFolder,
                                           const std::vector<std::unique_ptr<parameters::FAudioParam>>& parameters,
                                           const std::vector<AttributeEntry>& attributes) const;

private:
    std::map<std::string, AiNodeType, std::less<>> typeTable_;
};

}  // namespace kestrane::core::nodes

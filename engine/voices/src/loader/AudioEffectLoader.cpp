/*
 * Builds audio nodes and parameters from JSON descriptions. createAudioNode reads the attributes,
 * creates the node through one of two factories, builds its children by calling itself through
 * wireChildren, then applies the attributes and the seed. createParameter takes the same path
 * without children and also enters the parameter in the graph's lists. When the caller passes a
 * place for pending work or held references, links and the talking node are collected there
 * instead of being set in the graph. Finished objects are returned to the caller, who has to
 * insert them.
 */
#include "kestrane/voices/AudioEffectLoader.hpp"

#include "DescriptionFields.hpp"
#include "TypeGroups.hpp"
#include "kestrane/core/EngineLog.hpp"
#include "kestrane/graph/FAudioNodeWithChildren.hpp"
#include "kestrane/graph/FAudioNodeWithChildrenSetABC.hpp"
#include "kestrane/voices/VAudioNodeXMLLoader.hpp"
#include "kestrane/voices/XMLLoaderAttribute.hpp"

namespace kestrane::core {

using nlohmann::json;
using nodes::FAudioNodeWithChildren;
using nodes::FAudioNodeWithChildrenSetAB;
using nodes::FAudioNodeWithChildrenSetABC;

AudioEffectLoader::AudioEffectLoader()
    : AudioEffectLoader(std::make_unique<nodes::NodeFactory>(), std::make_unique<parameters::ParameterFactory>()) {}

AudioEffectLoader::AudioEffectLoader(std::unique_ptr<nodes::NodeFactory> nodeFactory,
                                     std::unique_ptr<parameters::ParameterFactory> parameterFactory)
    : nodeFactory_(std::move(nodeFactory)), parameterFactory_(std::move(parameterFactory)) {}

// The queued parameter commands are drained while the graph still exists; clearGraph then drops
// the held values together with the graph.
AudioEffectLoader::~AudioEffectLoader() {
    if (AudioGraph* graph = graph_.owned()) {
        graph->drainParameterCommands();
    }
    clearGraph();
}

// Affects only objects built afterwards, since applySeed reads these values at the end of each
// creation.
void AudioEffectLoader::setSeeding(bool enabled, std::uint32_t seed) {
    seedingEnabled_ = enabled;
    seed_ = seed;
}

// The context is taken by value, so the attributes parsed into it stay with this node. Returns
// null without a graph, for a null description and for an unregistered type; a malformed type
// member or a failed AI node throws instead.
std::unique_ptr<nodes::FAudioNode> AudioEffectLoader::createAudioNode(AudioGraph* graph, const json& description,
                                                                      NodeConstructorContext context,
                                                                      const std::filesystem::path& contentPath,
                                                                      PendingGraphWork* pendingWork) {
    if (!graph || description.is_null()) {
        return nullptr;
    }
    const std::string typeName = loaderfields::readTypeName(description);
    const json& children = loaderfields::childList(description);
    const json* attributes = loaderfields::attributesObject(description);
    if (attributes) {
        parseNodeAttributes(context, *attributes);
    }

    std::unique_ptr<FAudioNode> node;
    // The general factory is asked first, so it wins if both know a name.
    if (nodeFactory_->isRegistered(typeName)) {
        node = nodeFactory_->create(typeName, context);
    } else if (aiNodeFactory_.isRegistered(typeName)) {
        // The attributes must be parsed by now: the AI factory needs the model descriptor, and
        // perhaps the parameter it refers to, before the node exists.
        node = createAiNode(*graph, typeName, context, contentPath);
    } else {
        EngineLog::error("XML: Node not recognized [" + typeName + "]");
        return nullptr;
    }

    // Children come before the node's own attributes, so the setters run on a node whose children
    // are already in place, and the children's links are made or held ahead of the node's own.
    wireChildren(*node, typeName, children, context, contentPath, pendingWork);
    if (attributes) {
        const std::string contentPathUtf8 = loaderfields::utf8(contentPath);
        for (const AttributeEntry& entry : context.attributes) {
            applyNodeAttributes(*graph, entry, *node, contentPathUtf8, pendingWork);
        }
    }
    // Runs last, so an enabled seed replaces one set by the description's attributes.
    applySeed(node.get());
    return node;
}

// Logs the failure and throws it on, so unlike an unknown type, which merely yields null, it ends
// the building of the whole tree.
std::unique_ptr<nodes::FAudioNode> AudioEffectLoader::createAiNode(AudioGraph& graph, const std::string& typeName,
                                                                   const NodeConstructorContext& context,
                                                                   const std::filesystem::path& contentPath) {
    try {
        return aiNodeFactory_.createNode(typeName, context.sampleRate, contentPath, graph.getParameters(),
                                         context.attributes);
    } catch (const std::exception& failure) {
        EngineLog::error("AiNodeFactory => Exception while trying to create AI node " + typeName + ": " +
                         failure.what());
        throw;
    } catch (...) {
        EngineLog::error("AiNodeFactory => Exception while trying to create AI node " + typeName);
        throw;
    }
}

// The type name alone decides how children are attached; a type in none of these groups ignores
// its child list.
void AudioEffectLoader::wireChildren(FAudioNode& node, std::string_view typeName, const json& children,
                                     const NodeConstructorContext& context, const std::filesystem::path& contentPath,
                                     PendingGraphWork* pendingWork) {
    if (typegroups::contains(typegroups::childListContainers, typeName)) {
        addChildren(node, children, context, contentPath, pendingWork);
    } else if (typegroups::contains(typegroups::childPairContainers, typeName)) {
        createDesignatedChildren(node, 2, children, context, contentPath, pendingWork);
    } else if (typegroups::contains(typegroups::childTripleContainers, typeName)) {
        createDesignatedChildren(node, 3, children, context, contentPath, pendingWork);
    } else if (typeName == typegroups::subVoiceLoader) {
        adoptAttributeChildren(node, children, context, contentPath, pendingWork);
    } else if (typeName == typegroups::talkingNode && pendingWork) {
        // The first talking node in document order is kept. It is only noted here, and
        // linkPendingWork makes it the graph's talking node later if the graph still has none.
        if (!pendingWork->talkingNode) {
            pendingWork->talkingNode = &node;
        }
    } else if (typeName == typegroups::talkingNode && context.graph && !context.graph->getTalkingNode()) {
        context.graph->setTalkingNode(&node);
    }
}

namespace {

// Leaves the attributes out on purpose of the copy: a child built with its parent's entries in the
// context would have them applied to itself too.
nodes::NodeConstructorContext freshContext(const nodes::NodeConstructorContext& parent) {
    nodes::NodeConstructorContext context;
    context.sampleRate = parent.sampleRate;
    context.maxBlockSize = parent.maxBlockSize;
    context.engine = parent.engine;
    context.graph = parent.graph;
    return context;
}

}  // namespace

// Children that could not be built are left out and the later ones move up: with an unknown type
// in the middle of three, the container gets two children.
void AudioEffectLoader::addChildren(FAudioNode& container, const json& children, const NodeConstructorContext& context,
                                    const std::filesystem::path& contentPath, PendingGraphWork* pendingWork) {
    auto* parent = dynamic_cast<FAudioNodeWithChildren*>(&container);
    if (!parent) {
        return;
    }
    for (const json& description : children) {
        if (std::unique_ptr<FAudioNode> child =
                createAudioNode(context.graph, description, freshContext(context), contentPath, pendingWork)) {
            // addChild takes a raw pointer, so release has to follow it; otherwise the unique_ptr
            // would also destroy the node the container now holds.
            parent->addChild(child.get(), -1);
            child.release();
        }
    }
}

// The loader is built (and has loaded its sub-voice) before its children, so an attribute child learns
// its owner only after its own attributes were applied: a number given there is stored, not forwarded.
void AudioEffectLoader::adoptAttributeChildren(FAudioNode& loader, const json& children,
                                               const NodeConstructorContext& context,
                                               const std::filesystem::path& contentPath,
                                               PendingGraphWork* pendingWork) {
    auto* owner = dynamic_cast<nodes::VAudioNodeXMLLoader*>(&loader);
    if (!owner) {
        return;
    }
    for (const json& description : children) {
        std::unique_ptr<FAudioNode> child =
            createAudioNode(context.graph, description, freshContext(context), contentPath, pendingWork);
        // The cast of a null child is null, so an unbuilt child is passed over. A child of another
        // class or type name is not adopted and is destroyed at the end of the round.
        if (auto* attribute = dynamic_cast<nodes::XMLLoaderAttribute*>(child.get());
            attribute != nullptr && child->getTypeName() == typegroups::subVoiceAttribute) {
            attribute->setOwner(owner);
            owner->addChild(child.get(), -1);
            child.release();
        }
    }
}

// Here the position in the list has a meaning: first is A, second B, third C. A child that could
// not be built leaves its place unset and the others keep theirs, so an unknown second type still
// lets the third become C.
void AudioEffectLoader::createDesignatedChildren(FAudioNode& container, int count, const json& children,
                                                 const NodeConstructorContext& context,
                                                 const std::filesystem::path& contentPath,
                                                 PendingGraphWork* pendingWork) {
    auto* parent = dynamic_cast<FAudioNodeWithChildrenSetAB*>(&container);
    if (!parent) {
        return;
    }
    // Extra descriptions are not even built: five for a pair give 2, while a single one for a
    // triple gives 1 and leaves the other places as they are.
    const int available = std::min<int>(count, static_cast<int>(children.size()));
    for (int place = 0; place < available; ++place) {
        std::unique_ptr<FAudioNode> child =
            createAudioNode(context.graph, children[place], freshContext(context), contentPath, pendingWork);
        if (!child) {
            continue;
        }
        FAudioNode* raw = child.get();
        if (place == 0) {
            parent->setChildA(raw);
        } else if (place == 1) {
            parent->setChildB(raw);
        } else if (auto* triple = dynamic_cast<FAudioNodeWithChildrenSetABC*>(parent)) {
            triple->setChildC(raw);
        } else {
            // Reached when the container has no third place; the child is still owned here and is
            // destroyed.
            continue;
        }
        child.release();
    }
}

// Returns null for anything but an object, where createAudioNode lets only null pass quietly. The
// result may already be in the graph's time-driven and exposed lists although the caller still
// owns it, so a caller that discards it has to withdraw it first, as applyParameterOperation does
// with removeParameter.
std::unique_ptr<parameters::FAudioParam> AudioEffectLoader::createParameter(AudioGraph* graph, const json& description,
                                                                            NodeConstructorContext context,
                                                                            const std::filesystem::path& contentPath,
                                                                            ParameterReferences* heldReferences) {
    if (!graph || !description.is_object()) {
        return nullptr;
    }
    const std::string typeName = loaderfields::readTypeName(description);
    const json* attributes = loaderfields::attributesObject(description);
    if (attributes) {
        parseNodeAttributes(context, *attributes);
    }
    if (!parameterFactory_->isRegistered(typeName)) {
        EngineLog::error("XML: Parameter not recognized [" + typeName + "]");
        return nullptr;
    }
    std::unique_ptr<FAudioParam> parameter = parameterFactory_->create(typeName, context);
    if (attributes) {
        const std::string contentPathUtf8 = loaderfields::utf8(contentPath);
        for (const AttributeEntry& entry : context.attributes) {
            applyParameterAttributes(*graph, entry, *parameter, contentPathUtf8, heldReferences);
        }
    }
    if (parameter->isTimeDriven()) {
        graph->addTimeDrivenParameter(parameter.get());
    }
    // Read after the attributes were applied, because they can set it. The flag is stored as a
    // float: 1 exposes the parameter, 0 does not.
    if (parameter->getValueById(parameters::baseids::exposed) > 0.5f) {
        graph->exposeParameter(parameter.get());
    }
    applySeed(parameter.get());
    return parameter;
}

// Serves nodes and parameters alike; does nothing unless seeding is enabled and the object reports
// itself as random.
void AudioEffectLoader::applySeed(FAudioNode* object) const {
    if (!object || !object->isRandom() || !seedingEnabled_) {
        return;
    }
    const int id = object->getParameterId("seed");
    if (id == -1) {
        EngineLog::error("AudioEffectLoader::createAudioNode => " + std::string(object->getTypeName()) +
                         " node has been marked as a random node, but doesn't have any 'seed' value");
        return;
    }
    // The setter takes a float, which holds every whole number exactly only up to 16777216; the
    // seed 16777217 arrives as 16777216.
    object->setParameter(id, static_cast<float>(seed_));
}

}  // namespace kestrane::core

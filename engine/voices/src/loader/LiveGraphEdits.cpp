#include "kestrane/voices/AudioEffectLoader.hpp"
#include "kestrane/core/EngineLog.hpp"
#include "kestrane/core/Exceptions.hpp"
#include "kestrane/graph/FAudioNodeWithChildren.hpp"
#include "kestrane/voices/DescriptionLimits.hpp"

#include <algorithm>

namespace kestrane::core {

using exceptions::AudioGraphException;
using nodes::FAudioNodeWithChildren;

namespace {

FAudioNodeWithChildren* asContainer(nodes::FAudioNode* node) { return dynamic_cast<FAudioNodeWithChildren*>(node); }

nodes::FAudioNode* findBelow(nodes::FAudioNode* root, std::string_view name) {
    FAudioNodeWithChildren* container = asContainer(root);
    return container ? container->findChild(std::string(name), true) : nullptr;
}

// The container below (or at) `root` that holds `node` directly.
FAudioNodeWithChildren* findParentOf(nodes::FAudioNode* root, const nodes::FAudioNode* node) {
    FAudioNodeWithChildren* container = asContainer(root);
    if (!container) {
        return nullptr;
    }
    for (const auto& child : container->getChildren()) {
        if (child.get() == node) {
            return container;
        }
        if (FAudioNodeWithChildren* parent = findParentOf(child.get(), node)) {
            return parent;
        }
    }
    return nullptr;
}

std::int64_t indexOfChildByName(const FAudioNodeWithChildren& parent, std::string_view name) {
    const auto& children = parent.getChildren();
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (children[i]->getName() == name) {
            return static_cast<std::int64_t>(i);
        }
    }
    throw AudioGraphException("No child named \"" + std::string(name) + "\" under \"" + parent.getName() + "\"");
}

template <class Operation, class Apply>
void drainLoggingGraphErrors(const char* phase, Operation& operation, const std::function<bool(Operation&)>& pop, Apply apply) {
    while (pop(operation)) {
        // A failed edit is dropped and logged; the next one still applies in the same call. Descriptions
        // come from outside, so malformed ones (a JSON type error, too deep) fail here like any other edit.
        try {
            apply(operation);
        } catch (const AudioGraphException& error) {
            EngineLog::error(std::string("AudioEffectLoader::updateCommands => AudioGraphException caught on ") + phase +
                             " operation: " + error.what());
        } catch (const exceptions::IncorrectFormatException& error) {
            EngineLog::error(std::string("AudioEffectLoader::updateCommands => IncorrectFormatException caught on ") + phase +
                             " operation: " + error.what());
        } catch (const nlohmann::json::exception& error) {
            EngineLog::error(std::string("AudioEffectLoader::updateCommands => malformed description on ") + phase +
                             " operation: " + error.what());
        }
    }
}

}  // namespace

std::unique_ptr<AudioGraph> AudioEffectLoader::replaceGraph(std::unique_ptr<AudioGraph> graph) {
    // Values held back for the old graph name its parameters, not the new one's.
    const std::lock_guard lock(valueMutex_);
    heldValues_.clear();
    return graph_.replace(std::move(graph));
}

void AudioEffectLoader::clearGraph() { replaceGraph(nullptr); }

nodes::FAudioNode* AudioEffectLoader::getRootNode() const {
    const AudioGraph* graph = graph_.owned();
    if (!graph) {
        throw AudioGraphException("No voice is loaded: there is no current graph");
    }
    return graph->getRoot();
}

nodes::FAudioNode* AudioEffectLoader::findNode(std::string_view name) const { return findBelow(getRootNode(), name); }

namespace {

bool queueValue(AudioGraph& graph, std::string_view name, float value) {
    ParameterCommand command;
    command.kind = ParameterCommand::Number;
    command.value = value;
    command.parameterName = std::string(name);
    return graph.pushParameterCommand(command);
}

}  // namespace

void AudioEffectLoader::setParameterValue(std::string_view name, float value) {
    const std::lock_guard lock(valueMutex_);
    AudioGraph* graph = graph_.owned();
    if (!graph) {
        return;
    }
    queueHeldValues(*graph);
    // A name with a value still held back keeps its order by replacing that value.
    const auto held = std::find_if(heldValues_.begin(), heldValues_.end(), [name](const auto& entry) { return entry.first == name; });
    if (held != heldValues_.end()) {
        held->second = value;
    } else if (!queueValue(*graph, name, value)) {
        heldValues_.emplace_back(name, value);
    }
}

void AudioEffectLoader::flushHeldParameterValues() {
    const std::lock_guard lock(valueMutex_);
    if (AudioGraph* graph = graph_.owned()) {
        queueHeldValues(*graph);
    }
}

void AudioEffectLoader::queueHeldValues(AudioGraph& graph) {
    std::size_t queued = 0;
    while (queued < heldValues_.size() && queueValue(graph, heldValues_[queued].first, heldValues_[queued].second)) {
        ++queued;
    }
    heldValues_.erase(heldValues_.begin(), heldValues_.begin() + static_cast<std::ptrdiff_t>(queued));
}

bool AudioEffectLoader::isExposedParameter(std::string_view name) const {
    const std::lock_guard lock(valueMutex_);
    const AudioGraph* graph = graph_.owned();
    return graph && graph->isExposedParameter(name);
}

void AudioEffectLoader::updateAudioEngine(const EngineEnvironment& environment) {
    const HandOverSlot<AudioGraph>::Borrowed graph(graph_);
    if (!graph) {
        throw AudioGraphException("The current graph is not available for updates (none loaded, or in use)");
    }
    updateCommands(graph.get(), environment);
    graph->applyParameterCommands();
    // Values held back while the queue was full go in now that it has room. A thread replacing the graph
    // holds the value lock while it waits for this borrowed graph: then skip, the values die with the graph.
    const std::unique_lock lock(valueMutex_, std::try_to_lock);
    if (lock.owns_lock() && !heldValues_.empty()) {
        queueHeldValues(*graph.get());
        graph->applyParameterCommands();
    }
}

void AudioEffectLoader::updateCommands(AudioGraph* graph, const EngineEnvironment& environment) {
    if (!graph) {
        throw AudioGraphException("Cannot apply graph edits without a graph");
    }
    NodeOperation node;
    drainLoggingGraphErrors<NodeOperation>("node", node, [graph](NodeOperation& o) { return graph->popNodeOperation(o); },
                                           [&](const NodeOperation& operation) {
                                               if (operation.kind == NodeOperation::Create) {
                                                   applyNodeOperation(*graph, operation, environment);
                                               } else if (operation.kind == NodeOperation::Remove) {
                                                   applyRemoveNodeOperation(*graph, operation);
                                               }
                                           });
    ParameterOperation parameter;
    drainLoggingGraphErrors<ParameterOperation>(
        "parameter", parameter, [graph](ParameterOperation& o) { return graph->popParameterOperation(o); },
        [&](const ParameterOperation& operation) { applyParameterOperation(*graph, operation, environment); });
    SwapOperation swap;
    drainLoggingGraphErrors<SwapOperation>("swap nodes", swap, [graph](SwapOperation& o) { return graph->popSwapOperation(o); },
                                           [&](const SwapOperation& operation) { applySwapOperation(*graph, operation); });
}

void AudioEffectLoader::applyNodeOperation(AudioGraph& graph, const NodeOperation& operation, const EngineEnvironment& environment) {
    checkDescriptionNesting(operation.description);
    std::unique_ptr<FAudioNode> node = createAudioNode(&graph, operation.description, makeNodeConstructorContext(environment, &graph),
                                                       environment.contentFolder);
    FAudioNode* root = graph.getRoot();
    if (!root) {
        throw AudioGraphException("Cannot insert a node into a graph without a root");
    }
    FAudioNode* parentNode = root->getName() == operation.name ? root : findBelow(root, operation.name);
    if (!parentNode) {
        throw AudioGraphException("No node named \"" + operation.name + "\" to insert into");
    }
    FAudioNodeWithChildren* parent = asContainer(parentNode);
    if (!parent) {
        throw AudioGraphException("Node \"" + operation.name + "\" cannot take children");
    }
    std::int64_t position = 0;
    switch (operation.placement) {
        case NodeOperation::LastChild:
            position = static_cast<std::int64_t>(parent->getChildCount());
            break;
        case NodeOperation::BeforeSibling:
            position = indexOfChildByName(*parent, operation.referenceSibling);
            break;
        case NodeOperation::AfterSibling:
            position = indexOfChildByName(*parent, operation.referenceSibling) + 1;
            break;
        default:
            break;
    }
    if (node) {
        parent->addChild(node.get(), static_cast<int>(position));
        node.release();
    }
}

void AudioEffectLoader::applyRemoveNodeOperation(AudioGraph& graph, const NodeOperation& operation) {
    FAudioNodeWithChildren* root = asContainer(graph.getRoot());
    if (!graph.getRoot()) {
        throw AudioGraphException("Cannot remove a node from a graph without a root");
    }
    if (!root) {
        throw AudioGraphException("Cannot remove a node: the graph's root takes no children");
    }
    FAudioNode* node = root->findChild(operation.name, true);
    if (!node || !root->removeChild(node)) {
        throw AudioGraphException("No node named \"" + operation.name + "\" to remove");
    }
    graph.purgeUnlinkedParameters();
}

void AudioEffectLoader::applyParameterOperation(AudioGraph& graph, const ParameterOperation& operation,
                                                const EngineEnvironment& environment) {
    FAudioParam* existing = graph.findParameter(operation.parameterName);
    const auto requireExisting = [&] {
        if (!existing) {
            throw AudioGraphException("No parameter named \"" + operation.parameterName + "\"");
        }
    };
    switch (operation.kind) {
        case ParameterOperation::Create: {
            checkDescriptionNesting(operation.description);
            std::unique_ptr<FAudioParam> parameter = createParameter(&graph, operation.description,
                                                                     makeNodeConstructorContext(environment, &graph),
                                                                     environment.contentFolder);
            if (!parameter) {
                throw AudioGraphException("The parameter description builds no parameter");
            }
            if (graph.findParameter(parameter->getName())) {
                // Not owned by the graph yet: this only withdraws it from the exposed and time-driven lists.
                graph.removeParameter(parameter.get());
                throw AudioGraphException("A parameter named \"" + parameter->getName() + "\" already exists");
            }
            graph.addParameter(std::move(parameter));
            break;
        }
        case ParameterOperation::Remove:
            requireExisting();
            graph.removeParameter(existing);
            break;
        case ParameterOperation::Expose:
            requireExisting();
            if (!graph.isExposedParameter(operation.parameterName)) {
                graph.exposeParameter(existing);
            }
            break;
        case ParameterOperation::Hide:
            requireExisting();
            if (graph.isExposedParameter(operation.parameterName)) {
                graph.unexposeParameter(existing);
            }
            break;
        default:
            break;
    }
}

void AudioEffectLoader::applySwapOperation(AudioGraph& graph, const SwapOperation& operation) {
    FAudioNode* root = graph.getRoot();
    FAudioNode* first = findBelow(root, operation.first);
    FAudioNode* second = findBelow(root, operation.second);
    if (!first || !second) {
        throw AudioGraphException("Cannot swap \"" + operation.first + "\" and \"" + operation.second + "\": node not found");
    }
    FAudioNodeWithChildren* parent = findParentOf(root, first);
    if (!parent || parent != findParentOf(root, second)) {
        throw AudioGraphException("Cannot swap \"" + operation.first + "\" and \"" + operation.second + "\": different parents");
    }
    parent->swapChildren(first, second);
}

}  // namespace kestrane::core

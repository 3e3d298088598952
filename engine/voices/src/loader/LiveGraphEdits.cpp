#include "DescriptionFields.hpp"
#include "TypeGroups.hpp"
#include "kestrane/core/EngineLog.hpp"
#include "kestrane/core/Exceptions.hpp"
#include "kestrane/graph/FAudioNodeWithChildren.hpp"
#include "kestrane/graph/VoiceFormatNames.hpp"
#include "kestrane/nodes/sources/VAudioNodeSamplerBase.hpp"
#include "kestrane/voices/AudioEffectLoader.hpp"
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

// Runs one edit. A failed edit is dropped and logged, so the next one still applies. Descriptions come
// from outside, so malformed ones (a JSON type error, too deep) fail here like any other edit.
template <class Edit>
bool loggingGraphErrors(const char* phase, Edit edit) {
    try {
        edit();
        return true;
    } catch (const AudioGraphException& error) {
        EngineLog::error(std::string("AudioEffectLoader::updateCommands => AudioGraphException caught on ") + phase +
                         " operation: " + error.what());
    } catch (const exceptions::IncorrectFormatException& error) {
        EngineLog::error(std::string("AudioEffectLoader::updateCommands => IncorrectFormatException caught on ") +
                         phase + " operation: " + error.what());
    } catch (const nlohmann::json::exception& error) {
        EngineLog::error(std::string("AudioEffectLoader::updateCommands => malformed description on ") + phase +
                         " operation: " + error.what());
    }
    return false;
}

template <class Operation, class Apply>
void drainLoggingGraphErrors(const char* phase, Operation& operation, const std::function<bool(Operation&)>& pop,
                             Apply apply) {
    while (pop(operation)) {
        loggingGraphErrors(phase, [&] { apply(operation); });
    }
}

// A node built for a live edit brings a child list this long, which its parent takes over when its own
// list is full, so that linking the node in allocates nothing.
constexpr std::size_t childListRoomOfLiveEdits = 64;

bool hasListNamingAParameter(const std::string& text) {
    if (text.find(voiceformat::listMarker) == std::string::npos) {
        return false;
    }
    bool named = false;
    loaderfields::forEachListItem(
        text, [&named](std::string_view item) { named = named || loaderfields::namesAParameter(item); });
    return named;
}

// Whether building the description reads or writes its graph beyond the links the loader can leave for
// later: a node type that does so itself, a list attribute that names parameters (the list is resolved
// from their values), or a sub-voice loader reading a referenced parameter. Such a description is built by
// the thread that holds the graph.
bool buildsInItsGraph(const nlohmann::json& description) {
    if (!description.is_object()) {
        return false;
    }
    const std::string typeName = loaderfields::readTypeName(description);
    if (typegroups::contains(typegroups::graphBoundNodes, typeName)) {
        return true;
    }
    if (const nlohmann::json* attributes = loaderfields::attributesObject(description)) {
        for (const auto& [name, value] : attributes->items()) {
            if (!value.is_string()) {
                continue;
            }
            const std::string& text = value.get_ref<const std::string&>();
            const bool reference = !text.empty() && text.front() == voiceformat::referencePrefix;
            if (hasListNamingAParameter(text) || (reference && typeName == typegroups::subVoiceLoader)) {
                return true;
            }
        }
    }
    const nlohmann::json& children = loaderfields::childList(description);
    return std::any_of(children.begin(), children.end(),
                       [](const nlohmann::json& child) { return buildsInItsGraph(child); });
}

template <class Visit>
void forEachNodeOf(nodes::FAudioNode& subtree, Visit&& visit) {
    visit(subtree);
    if (FAudioNodeWithChildren* container = asContainer(&subtree)) {
        for (const auto& child : container->getChildren()) {
            forEachNodeOf(*child, visit);
        }
    }
}

// Whether a subtree taken out of its graph may be destroyed by another thread once it is unlinked from the
// graph's parameters: not when a node withdraws a published record from the graph as it goes (or reads
// one), nor when a container holds nodes outside its child list (a sampler's items).
bool destroysApartFromItsGraph(nodes::FAudioNode& subtree) {
    bool apart = true;
    forEachNodeOf(subtree, [&apart](nodes::FAudioNode& node) {
        apart = apart && !typegroups::contains(typegroups::graphBoundNodes, node.getTypeName()) &&
                dynamic_cast<nodes::VAudioNodeSamplerBase*>(&node) == nullptr;
    });
    return apart;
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
    const auto held =
        std::find_if(heldValues_.begin(), heldValues_.end(), [name](const auto& entry) { return entry.first == name; });
    if (held != heldValues_.end()) {
        held->second = value;
    } else if (!queueValue(*graph, name, value)) {
        heldValues_.emplace_back(name, value);
    }
}

void AudioEffectLoader::releaseRemovedNodes() {
    const std::lock_guard lock(valueMutex_);
    if (AudioGraph* graph = graph_.owned()) {
        graph->releaseRemovedNodes();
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

bool AudioEffectLoader::isExposedParameter(std::string_view name) {
    // Live edits change what is exposed on the thread holding the graph.
    return readCurrentGraph([&](const AudioGraph* graph) { return graph && graph->isExposedParameter(name); });
}

void AudioEffectLoader::updateAudioEngine(const EngineEnvironment& environment) {
    const HandOverSlot<AudioGraph>::Borrowed graph(graph_);
    if (!graph) {
        throw AudioGraphException("The current graph is not available for updates (none loaded, or in use)");
    }
    updateCommands(graph.get(), environment);
    graph->applyParameterCommands();
    // Values held back while the queue was full go in now that it has room, and removed nodes go. A thread
    // replacing the graph holds the value lock while it waits for this borrowed graph: then skip, the values
    // and the nodes die with the graph.
    const std::unique_lock lock(valueMutex_, std::try_to_lock);
    if (lock.owns_lock()) {
        graph->releaseRemovedNodes();
        if (!heldValues_.empty()) {
            queueHeldValues(*graph.get());
            graph->applyParameterCommands();
        }
    }
}

bool AudioEffectLoader::queueNodeOperation(NodeOperation operation, const EngineEnvironment& environment) {
    // Held while building: the graph the node is built for stays the current one until it is queued.
    const std::lock_guard lock(valueMutex_);
    AudioGraph* graph = graph_.owned();
    if (!graph) {
        return false;
    }
    graph->releaseRemovedNodes();
    if (operation.kind == NodeOperation::Create && !prepareNodeCreation(*graph, operation, environment)) {
        return false;
    }
    return graph->pushNodeOperation(std::move(operation));
}

bool AudioEffectLoader::prepareNodeCreation(AudioGraph& graph, NodeOperation& operation,
                                            const EngineEnvironment& environment) {
    return loggingGraphErrors("node", [&] {
        checkDescriptionNesting(operation.description);
        if (buildsInItsGraph(operation.description)) {
            return;
        }
        // An unregistered type builds nothing: the operation then carries neither node nor description,
        // and applying it still checks the placement.
        operation.builtNode =
            createAudioNode(&graph, operation.description, makeNodeConstructorContext(environment, &graph),
                            environment.contentFolder, &operation.pendingWork);
        operation.description = nullptr;
        operation.childListRoom.reserve(childListRoomOfLiveEdits);
    });
}

void AudioEffectLoader::updateCommands(AudioGraph* graph, const EngineEnvironment& environment) {
    if (!graph) {
        throw AudioGraphException("Cannot apply graph edits without a graph");
    }
    while (NodeOperation* operation = graph->popNodeOperation()) {
        loggingGraphErrors("node", [&] {
            if (operation->kind == NodeOperation::Create) {
                applyNodeOperation(*graph, *operation, environment);
            } else if (operation->kind == NodeOperation::Remove) {
                applyRemoveNodeOperation(*graph, *operation);
            }
        });
    }
    ParameterOperation parameter;
    drainLoggingGraphErrors<ParameterOperation>(
        "parameter", parameter, [graph](ParameterOperation& o) { return graph->popParameterOperation(o); },
        [&](const ParameterOperation& operation) { applyParameterOperation(*graph, operation, environment); });
    SwapOperation swap;
    drainLoggingGraphErrors<SwapOperation>(
        "swap nodes", swap, [graph](SwapOperation& o) { return graph->popSwapOperation(o); },
        [&](const SwapOperation& operation) { applySwapOperation(*graph, operation); });
}

void AudioEffectLoader::applyNodeOperation(AudioGraph& graph, NodeOperation& operation,
                                           const EngineEnvironment& environment) {
    std::unique_ptr<FAudioNode> described;
    if (!operation.builtNode) {
        checkDescriptionNesting(operation.description);
        described = createAudioNode(&graph, operation.description, makeNodeConstructorContext(environment, &graph),
                                    environment.contentFolder);
    }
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
        case NodeOperation::LastChild: position = static_cast<std::int64_t>(parent->getChildCount()); break;
        case NodeOperation::BeforeSibling: position = indexOfChildByName(*parent, operation.referenceSibling); break;
        case NodeOperation::AfterSibling: position = indexOfChildByName(*parent, operation.referenceSibling) + 1; break;
        default: break;
    }
    if (operation.builtNode) {
        // A refused node stays with the operation, and goes with its spent record off this thread.
        parent->makeRoomForChild(operation.childListRoom);
        parent->adoptChild(operation.builtNode, static_cast<int>(position));
        operation.builtNode.reset();
        linkPendingWork(graph, operation.pendingWork);
    } else if (described) {
        parent->addChild(described.get(), static_cast<int>(position));
        described.release();
    }
}

void AudioEffectLoader::linkPendingWork(AudioGraph& graph, const PendingGraphWork& work) {
    linkHeldReferences(graph, work.links);
    if (work.talkingNode && !graph.getTalkingNode()) {
        graph.setTalkingNode(work.talkingNode);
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
    std::shared_ptr<FAudioNode> removed = node ? root->detachChild(node) : nullptr;
    if (!removed) {
        throw AudioGraphException("No node named \"" + operation.name + "\" to remove");
    }
    // Destroying a subtree frees its buffers and may write files: a control thread does it when it can.
    if (destroysApartFromItsGraph(*removed)) {
        forEachNodeOf(*removed, [](FAudioNode& each) { each.unlinkFromParameters(); });
        graph.retireNode(removed);
    }
    removed.reset();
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
            std::unique_ptr<FAudioParam> parameter =
                createParameter(&graph, operation.description, makeNodeConstructorContext(environment, &graph),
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
        default: break;
    }
}

void AudioEffectLoader::applySwapOperation(AudioGraph& graph, const SwapOperation& operation) {
    FAudioNode* root = graph.getRoot();
    FAudioNode* first = findBelow(root, operation.first);
    FAudioNode* second = findBelow(root, operation.second);
    if (!first || !second) {
        throw AudioGraphException("Cannot swap \"" + operation.first + "\" and \"" + operation.second +
                                  "\": node not found");
    }
    FAudioNodeWithChildren* parent = findParentOf(root, first);
    if (!parent || parent != findParentOf(root, second)) {
        throw AudioGraphException("Cannot swap \"" + operation.first + "\" and \"" + operation.second +
                                  "\": different parents");
    }
    parent->swapChildren(first, second);
}

}  // namespace kestrane::core

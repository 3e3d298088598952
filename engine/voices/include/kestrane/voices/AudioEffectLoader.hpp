#pragma once

#include "kestrane/core/HandOverSlot.hpp"
#include "kestrane/graph/AttributeEntry.hpp"
#include "kestrane/graph/AudioGraph.hpp"
#include "kestrane/json/Json.hpp"
#include "kestrane/voices/AiNodeFactory.hpp"
#include "kestrane/voices/EngineEnvironment.hpp"
#include "kestrane/voices/NodeFactory.hpp"
#include "kestrane/voices/ParameterFactory.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kestrane::core {

// Builds graphs from JSON node and parameter descriptions, and owns the engine's current graph: the
// audio thread borrows it for each block through a hand-over slot, and queued live edits are applied by
// whichever thread holds it.
class AudioEffectLoader {
public:
    using FAudioNode = nodes::FAudioNode;
    using FAudioParam = parameters::FAudioParam;
    using NodeConstructorContext = nodes::NodeConstructorContext;
    using AttributeEntry = nodes::AttributeEntry;

    static constexpr std::uint32_t defaultSeed = 314159;

    // A reference from one parameter to another, held until every parameter of a document exists, so that
    // a parameter may name one declared after it.
    using ParameterReference = ParameterLink;
    using ParameterReferences = std::vector<ParameterReference>;

    AudioEffectLoader();
    // For tests and tools that register further node or parameter types.
    AudioEffectLoader(std::unique_ptr<nodes::NodeFactory> nodeFactory,
                      std::unique_ptr<parameters::ParameterFactory> parameterFactory);
    ~AudioEffectLoader();
    AudioEffectLoader(const AudioEffectLoader&) = delete;
    AudioEffectLoader& operator=(const AudioEffectLoader&) = delete;

    // ---- Building ----

    // A node and its subtree, or null for a null description or an unregistered type (logged).
    // Malformed descriptions throw the JSON library's type errors. With pendingWork the loader leaves the
    // graph alone (another thread may be running it) and adds what it would have done there instead.
    std::unique_ptr<FAudioNode> createAudioNode(AudioGraph* graph, const nlohmann::json& description,
                                                NodeConstructorContext context,
                                                const std::filesystem::path& contentPath,
                                                PendingGraphWork* pendingWork = nullptr);
    // A parameter for the caller to add to the graph, or null (not an object, unregistered type). With
    // heldReferences, its references to other parameters are added there instead of linked now; the
    // caller links them with linkHeldReferences once it has added every parameter.
    std::unique_ptr<FAudioParam> createParameter(AudioGraph* graph, const nlohmann::json& description,
                                                 NodeConstructorContext context,
                                                 const std::filesystem::path& contentPath,
                                                 ParameterReferences* heldReferences = nullptr);
    void linkHeldReferences(AudioGraph& graph, const ParameterReferences& references);
    void parseNodeAttributes(NodeConstructorContext& context, const nlohmann::json& attributes) const;
    void applyNodeAttributes(AudioGraph& graph, const AttributeEntry& entry, FAudioNode& node,
                             std::string_view contentPathUtf8, PendingGraphWork* pendingWork = nullptr);
    void applyParameterAttributes(AudioGraph& graph, const AttributeEntry& entry, FAudioParam& parameter,
                                  std::string_view contentPathUtf8, ParameterReferences* heldReferences = nullptr);
    // The graph's parameter of that name, or a new plain parameter of that name added to the graph.
    FAudioParam* getOrCreateParameter(AudioGraph& graph, std::string_view name);
    void applySeed(FAudioNode* object) const;

    // ---- The current graph ----

    // Audio thread: borrow the current graph for one block (null when empty or held elsewhere) and give
    // it back afterwards; a thread that took nothing gives nothing back.
    AudioGraph* takeHandOverGraph() { return graph_.take(); }
    void returnHandOverGraph(AudioGraph* graph) { graph_.giveBack(graph); }
    // Installs a graph once no thread holds the current one, and returns the previous one to the caller.
    std::unique_ptr<AudioGraph> replaceGraph(std::unique_ptr<AudioGraph> graph);
    void clearGraph();
    AudioGraph* getCurrentGraph() const { return graph_.owned(); }
    // Any thread, the audio thread included: whether a graph is installed, whichever thread holds it now.
    bool hasCurrentGraph() const noexcept { return graph_.isOccupied(); }
    // Control threads: runs read(graph) on the current graph (null without one) while holding it, so that
    // nothing it reads changes meanwhile; waits until the audio thread gives back the graph it holds for
    // a block (the audio thread meanwhile finds it taken, as while the update task holds it).
    template <class Read>
    auto readCurrentGraph(Read&& read) {
        const std::lock_guard lock(valueMutex_);
        if (graph_.owned() == nullptr) {
            return read(static_cast<const AudioGraph*>(nullptr));
        }
        for (;;) {
            const HandOverSlot<AudioGraph>::Borrowed held(graph_);
            if (held) {
                return read(static_cast<const AudioGraph*>(held.get()));
            }
            std::this_thread::yield();
        }
    }
    // The current graph's root; throws AudioGraphException without a current graph.
    FAudioNode* getRootNode() const;

    // ---- Live edits ----

    // Applies queued edits and values to the current graph while no audio flows. Throws
    // AudioGraphException when there is no graph or another thread holds it (the queues stay as they are).
    void updateAudioEngine(const EngineEnvironment& environment);
    // Applies every queued node, parameter and swap operation of a graph the calling thread holds.
    void updateCommands(AudioGraph* graph, const EngineEnvironment& environment);
    // Control threads: queues a node operation for the current graph (no caller in the product yet: the
    // control API will drive it). A creation's node is built here,
    // with the environment's rate, block size and content folder, so the thread applying the edit only
    // links it in; a description whose nodes read or write their graph while they are built is left for
    // that thread to build. A description that cannot be built is logged as the applying thread logs a
    // failed edit. False when nothing was queued (no current graph, a failed build, a full queue).
    bool queueNodeOperation(NodeOperation operation, const EngineEnvironment& environment);
    // Control threads: destroys the nodes that live edits removed from the current graph. The thread
    // applying a removal unlinks the node and hands it over instead of destroying it, unless a node of
    // its subtree must go with the graph at hand (one that withdraws a published record, say); queueing
    // an edit and updateAudioEngine release them too.
    void releaseRemovedNodes();
    // Queues a value for the current graph's parameter of that name (nothing without a current graph).
    // Safe against a graph replaced from another thread. While the queue is full, the newest value of
    // each name is held back and queued as soon as there is room, so the last value sent always arrives.
    void setParameterValue(std::string_view name, float value);
    // Queues held-back values while the queue has room; the engine's periodic update calls it.
    void flushHeldParameterValues();
    bool isExposedParameter(std::string_view name);
    // The first node of that name below the current graph's root; null when the root is no container.
    FAudioNode* findNode(std::string_view name) const;

    // ---- State ----

    std::mutex& getMutex() { return mutex_; }
    // Under a lock of its own, so asking for the name never waits for a voice being built.
    std::string getCurrentVoiceName() const {
        const std::lock_guard lock(nameMutex_);
        return currentVoiceName_;
    }
    void setCurrentVoiceName(std::string name) {
        const std::lock_guard lock(nameMutex_);
        currentVoiceName_ = std::move(name);
    }
    void setSeeding(bool enabled, std::uint32_t seed = defaultSeed);

private:
    std::unique_ptr<FAudioNode> createAiNode(AudioGraph& graph, const std::string& typeName,
                                             const NodeConstructorContext& context,
                                             const std::filesystem::path& contentPath);
    void wireChildren(FAudioNode& node, std::string_view typeName, const nlohmann::json& children,
                      const NodeConstructorContext& context, const std::filesystem::path& contentPath,
                      PendingGraphWork* pendingWork);
    void addChildren(FAudioNode& container, const nlohmann::json& children, const NodeConstructorContext& context,
                     const std::filesystem::path& contentPath, PendingGraphWork* pendingWork);
    void adoptAttributeChildren(FAudioNode& loader, const nlohmann::json& children,
                                const NodeConstructorContext& context, const std::filesystem::path& contentPath,
                                PendingGraphWork* pendingWork);
    void createDesignatedChildren(FAudioNode& container, int count, const nlohmann::json& children,
                                  const NodeConstructorContext& context, const std::filesystem::path& contentPath,
                                  PendingGraphWork* pendingWork);
    // Unknown attribute names are logged, numbers set and references linked; a plain text is left to the
    // caller, who gets the attribute's id.
    std::optional<int> applyNumberOrReference(AudioGraph& graph, const AttributeEntry& entry, FAudioNode& object,
                                              const char* objectKind, ParameterReferences* heldReferences);
    // Links now, or adds the reference to heldReferences when given.
    void linkParameter(AudioGraph& graph, const ParameterReference& reference, ParameterReferences* heldReferences);
    std::string resolveListAttribute(AudioGraph& graph, std::string_view list, FAudioNode& node, int id);

    void applyNodeOperation(AudioGraph& graph, NodeOperation& operation, const EngineEnvironment& environment);
    // Builds a creation's node off the graph when its description allows; false after logging a failure.
    bool prepareNodeCreation(AudioGraph& graph, NodeOperation& operation, const EngineEnvironment& environment);
    void linkPendingWork(AudioGraph& graph, const PendingGraphWork& work);
    void applyRemoveNodeOperation(AudioGraph& graph, const NodeOperation& operation);
    void applyParameterOperation(AudioGraph& graph, const ParameterOperation& operation,
                                 const EngineEnvironment& environment);
    void applySwapOperation(AudioGraph& graph, const SwapOperation& operation);

    // Caller holds valueMutex_.
    void queueHeldValues(AudioGraph& graph);

    mutable std::mutex nameMutex_;
    std::string currentVoiceName_;
    HandOverSlot<AudioGraph> graph_;
    // Orders value setting against graph replacement, and guards the held-back values.
    mutable std::mutex valueMutex_;
    std::vector<std::pair<std::string, float>> heldValues_;
    std::unique_ptr<nodes::NodeFactory> nodeFactory_;
    std::unique_ptr<parameters::ParameterFactory> parameterFactory_;
    nodes::AiNodeFactory aiNodeFactory_;
    std::mutex mutex_;
    bool seedingEnabled_ = false;
    std::uint32_t seed_ = defaultSeed;
};

}  // namespace kestrane::core

#pragma once

#include "kestrane/core/BoundedMpscQueue.hpp"
#include "kestrane/graph/AudioBuffer.hpp"
#include "kestrane/graph/FAudioNode.hpp"
#include "kestrane/graph/FAudioParam.hpp"
#include "kestrane/graph/GraphCommands.hpp"
#include "kestrane/graph/ParameterNameIndex.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::core {

// One loaded effect graph: the node tree, every parameter, four bounded lock-free queues through which any
// thread hands the graph values and live edits, and a fifth through which the holding thread hands removed
// nodes back to a control thread to be destroyed there. Only the thread that holds the graph (the audio
// thread while it is installed) consumes the edit queues and touches the tree and the parameter lists, so
// the audio thread never waits for a lock.
class AudioGraph {
public:
    using FAudioParam = parameters::FAudioParam;

    static constexpr std::size_t queueCapacity = 512;

    AudioGraph();
    ~AudioGraph();

    AudioGraph(const AudioGraph&) = delete;
    AudioGraph& operator=(const AudioGraph&) = delete;

    // ---- Queues: any thread pushes; a full queue drops the record silently ----

    // Sets the parameter of that name to the value at the next pass; an empty name is ignored.
    void queueParameterValue(std::string_view name, float value);
    // False when the queue is full and the command was dropped.
    bool pushParameterCommand(const ParameterCommand& command);
    void pushParameterOperation(const ParameterOperation& operation);
    // Node and swap operations: nothing in the product queues them yet (only the tests do, through
    // AudioEffectLoader::queueNodeOperation and here); the live-edit step applies them, ready for the control
    // API that will add, remove and reorder nodes of a running voice.
    // Exchanges the operation with a free slot's record, so the caller's thread frees what a spent record
    // still holds; false (the operation left with the caller) when the queue is full.
    bool pushNodeOperation(NodeOperation&& operation);
    void pushSwapOperation(const SwapOperation& operation) { swapOperations_.push(operation); }

    // The oldest node operation, held by the graph until the next pop: the consumer may move out of it,
    // and what it leaves goes back to the queue's slot, to be freed by a producer or the graph's end.
    NodeOperation* popNodeOperation();
    bool popParameterOperation(ParameterOperation& operation);
    bool popSwapOperation(SwapOperation& operation);
    void drainParameterCommands();
    // The holding thread: hands a node taken out of the tree, and unlinked from every parameter, over to
    // releaseRemovedNodes. False (the node left with the caller) while the hand-over queue is full.
    bool retireNode(std::shared_ptr<nodes::FAudioNode>& node);
    // One control thread at a time: destroys the nodes handed over by retireNode.
    void releaseRemovedNodes();

    // ---- Per block, in this order ----

    // Applies every queued parameter command, then commits every parameter. Here and in the two below, a
    // command, tick or update that throws is logged through the engine log's queue and dropped.
    void applyParameterCommands();
    void tickParameters(std::uint32_t frames);
    void commitParameters();
    // Processes the root, enabled or not; throws AudioGraphException without a root.
    void process(AudioBuffer& buffer);

    // ---- Structure (the holding thread only) ----

    nodes::FAudioNode* getRoot() const { return root_.get(); }
    void setRoot(std::unique_ptr<nodes::FAudioNode> root);

    nodes::FAudioNode* getTalkingNode() const { return talkingNode_.load(std::memory_order_acquire); }
    void setTalkingNode(nodes::FAudioNode* node) { talkingNode_.store(node, std::memory_order_release); }

    void addParameter(std::unique_ptr<FAudioParam> parameter);
    void addTimeDrivenParameter(FAudioParam* parameter);
    void exposeParameter(FAudioParam* parameter);
    // Removes the first occurrence from the exposed, time-driven and parameter lists and destroys it.
    void removeParameter(FAudioParam* parameter);
    void unexposeParameter(FAudioParam* parameter);

    const std::vector<std::unique_ptr<FAudioParam>>& getParameters() const { return parameters_; }
    const std::vector<FAudioParam*>& getTimeDrivenParameters() const { return timeDrivenParameters_; }
    const std::vector<FAudioParam*>& getExposedParameters() const { return exposedParameters_; }

    // The first parameter, in creation order, of that name; null when none.
    FAudioParam* findParameter(std::string_view name) const;
    bool isExposedParameter(std::string_view name) const;
    float getExposedParameterValue(std::string_view name) const;
    // JSON array with one {name: {...}} object per exposed parameter, in exposure order.
    std::string describeExposedParameters() const;

    // Destroys the parameters that drive nothing, repeating while destroying one leaves others undriven.
    void purgeUnlinkedParameters();

    // Data a node publishes for other nodes of the graph; the publisher owns it and withdraws it.
    void publishSharedData(std::string_view name, void* data);
    void* findSharedData(std::string_view name) const;
    std::size_t withdrawSharedData(std::string_view name);

    bool isOrderChanged() const { return orderChanged_; }
    void setOrderChanged(bool changed) { orderChanged_ = changed; }

private:
    void applyParameterCommand(const ParameterCommand& command);

    BoundedMpscQueue<ParameterCommand> parameterCommands_{queueCapacity};
    BoundedMpscQueue<NodeOperation> nodeOperations_{queueCapacity};
    BoundedMpscQueue<ParameterOperation> parameterOperations_{queueCapacity};
    BoundedMpscQueue<SwapOperation> swapOperations_{queueCapacity};
    BoundedMpscQueue<std::shared_ptr<nodes::FAudioNode>> removedNodes_{queueCapacity};
    std::unique_ptr<nodes::FAudioNode> root_;
    std::atomic<nodes::FAudioNode*> talkingNode_{nullptr};
    std::vector<std::unique_ptr<FAudioParam>> parameters_;
    ParameterNameIndex parameterNames_;
    std::vector<FAudioParam*> timeDrivenParameters_;
    std::vector<FAudioParam*> exposedParameters_;
    std::map<std::string, void*, std::less<>> sharedData_;
    bool orderChanged_ = false;
    // Reused by applyParameterCommands so that popping keeps the capacity of its texts.
    ParameterCommand poppedCommand_;
    NodeOperation poppedNodeOperation_;
};

}  // namespace kestrane::core

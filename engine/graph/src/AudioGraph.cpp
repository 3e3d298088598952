/*
 * Owns a tree of audio nodes and the parameters that drive it, and takes changes to both through
 * queues. Parameter commands are popped into one reused member, applied to a node or to a
 * parameter found by name, and followed by a commit of every parameter; node, parameter and swap
 * operations are only handed to the caller. The exposed and time-driven lists and the name index
 * hold plain pointers into the owning parameter list, so a removal has to update them all before
 * the parameter is destroyed.
 */
#include "kestrane/graph/AudioGraph.hpp"

#include "kestrane/core/EngineLog.hpp"
#include "kestrane/core/Exceptions.hpp"
#include "kestrane/graph/ParameterAttributeNames.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace kestrane::core {

namespace {

// Compares addresses through `&*entry`, which works for plain and smart pointers alike but needs
// every entry to be non-null.
template <class Pointer>
bool eraseFirst(std::vector<Pointer>& list, const parameters::FAudioParam* parameter) {
    const auto found =
        std::find_if(list.begin(), list.end(), [parameter](const Pointer& entry) { return &*entry == parameter; });
    if (found == list.end()) {
        return false;
    }
    list.erase(found);
    return true;
}

// Logs a failed parameter step through the engine log's queue: this runs on the audio thread, so the line
// is put together in place, without allocating.
void reportFailure(std::string_view step, const nodes::FAudioNode& node, std::string_view reason) noexcept {
    std::array<char, EngineLog::queuedLineLength> line{};
    std::size_t length = 0;
    for (const std::string_view piece :
         {std::string_view("AudioGraph => "), step, std::string_view(" of parameter ["),
          std::string_view(node.getName()), std::string_view("] failed and was dropped: "), reason}) {
        // Cuts the text at the end of the line: with 10 characters left, a reason of 25 gives its
        // first 10, and later pieces copy nothing.
        const std::size_t copied = std::min(piece.size(), line.size() - length);
        std::copy_n(piece.data(), copied, line.data() + length);
        length += copied;
    }
    EngineLog::queueError(std::string_view(line.data(), length));
}

// Runs one parameter step; an exception from it (a target, an expression, a refused setting) stops that
// step only, so one faulty parameter cannot end the audio thread's processing.
template <class Step>
void guarded(std::string_view stepName, const nodes::FAudioNode& node, Step&& step) noexcept {
    // The function is noexcept, so an exception that got past both handlers would end the program.
    try {
        step();
    } catch (const std::exception& error) {
        reportFailure(stepName, node, error.what());
    } catch (...) {
        reportFailure(stepName, node, "unknown exception");
    }
}

}  // namespace

AudioGraph::AudioGraph() = default;

AudioGraph::~AudioGraph() {
    // Nodes still waiting to be linked in go while the graph is whole; they are linked to nothing.
    while (NodeOperation* pending = popNodeOperation()) {
        *pending = NodeOperation();
    }
    releaseRemovedNodes();
    // Nodes unlink themselves from the parameters that drive them, which are all still alive.
    root_.reset();
    // Queued commands may point at nodes that have just been destroyed; they are popped without
    // being applied, so those pointers are never followed.
    drainParameterCommands();
    talkingNode_.store(nullptr, std::memory_order_release);
    // The index holds plain pointers, so it is emptied before the parameters behind them go.
    parameterNames_.clear();
    while (!parameters_.empty()) {
        // Remove the entry before destroying it, so nothing sees a half-destroyed parameter in the list.
        std::unique_ptr<FAudioParam> last = std::move(parameters_.back());
        parameters_.pop_back();
        last.reset();
    }
    timeDrivenParameters_.clear();
    exposedParameters_.clear();
    // Discards anything queued while the parameters were being destroyed.
    drainParameterCommands();
    sharedData_.clear();
}

void AudioGraph::queueParameterValue(std::string_view name, float value) {
    if (name.empty()) {
        return;
    }
    // Filled in place: the audio thread queues values too, and the slot's name keeps its capacity.
    parameterCommands_.pushWith([&](ParameterCommand& command) {
        command.kind = ParameterCommand::Number;
        command.value = value;
        command.parameterName.assign(name);
        // The slot may still hold an older command, and a leftover target node would take
        // precedence over the name.
        command.targetNode = nullptr;
        command.parameterId = -1;
        command.directOnly = false;
    });
}

bool AudioGraph::pushParameterCommand(const ParameterCommand& command) { return parameterCommands_.push(command); }

void AudioGraph::pushParameterOperation(const ParameterOperation& operation) { parameterOperations_.push(operation); }

bool AudioGraph::pushNodeOperation(NodeOperation&& operation) {
    // Swapping hands the slot's old contents back to the caller, so they are not destroyed inside
    // the queue.
    return nodeOperations_.pushWith([&operation](NodeOperation& slot) { std::swap(slot, operation); });
}

bool AudioGraph::retireNode(std::shared_ptr<nodes::FAudioNode>& node) {
    // The reference moves into the slot without being dropped, so retiring a node does not destroy
    // it; releaseRemovedNodes does that on its caller's thread if this was the last owner.
    return removedNodes_.pushWith([&node](std::shared_ptr<nodes::FAudioNode>& slot) { slot.swap(node); });
}

void AudioGraph::releaseRemovedNodes() {
    while (removedNodes_.tryPopWith([](std::shared_ptr<nodes::FAudioNode>& slot) { slot.reset(); })) {}
}

// The result points at a single member and is valid only until the next pop. Contents left in it
// are swapped back into the queue's slot by that pop, so a caller that is finished should reset
// it, as the destructor does.
NodeOperation* AudioGraph::popNodeOperation() {
    const bool popped =
        nodeOperations_.tryPopWith([this](NodeOperation& slot) { std::swap(slot, poppedNodeOperation_); });
    return popped ? &poppedNodeOperation_ : nullptr;
}

bool AudioGraph::popParameterOperation(ParameterOperation& operation) { return parameterOperations_.tryPop(operation); }

bool AudioGraph::popSwapOperation(SwapOperation& operation) { return swapOperations_.tryPop(operation); }

void AudioGraph::drainParameterCommands() {
    while (parameterCommands_.tryPop(poppedCommand_)) {}
}

void AudioGraph::applyParameterCommands() {
    while (parameterCommands_.tryPop(poppedCommand_)) {
        applyParameterCommand(poppedCommand_);
    }
    // Runs once after the whole batch, and also when no command was waiting.
    commitParameters();
}

void AudioGraph::applyParameterCommand(const ParameterCommand& command) {
    nodes::FAudioNode* target = command.targetNode;
    int id = command.parameterId;
    // A target node wins over the name. Without one, a command naming "gain" with the number 0.5
    // sets the value id of the parameter "gain" to 0.5, whatever parameterId says.
    if (target == nullptr) {
        if (command.directOnly) {
            return;
        }
        target = findParameter(command.parameterName);
        id = parameters::baseids::value;
    }
    if (target == nullptr) {
        return;
    }
    guarded("a command", *target, [&] {
        if (command.kind == ParameterCommand::Number) {
            // std::get throws when the variant does not hold what `kind` claims; the guard then
            // logs and drops the command.
            target->setParameter(id, std::get<float>(command.value));
        } else if (command.kind == ParameterCommand::Text) {
            target->setParameterString(id, std::get<std::string>(command.value));
        }
    });
}

void AudioGraph::tickParameters(std::uint32_t frames) {
    // A tick must not add to or remove from this list, as the loop iterates over it directly.
    for (FAudioParam* parameter : timeDrivenParameters_) {
        guarded("the tick", *parameter, [&] { parameter->tick(frames); });
    }
}

void AudioGraph::commitParameters() {
    for (const auto& parameter : parameters_) {
        guarded("the update", *parameter, [&] { parameter->commit(); });
    }
}

void AudioGraph::process(AudioBuffer& buffer) {
    // Unlike the guarded parameter steps, this exception and those from the nodes reach the
    // caller.
    if (!root_) {
        throw exceptions::AudioGraphException("AudioGraph::process => the graph has no root node");
    }
    root_->process(buffer);
}

void AudioGraph::setRoot(std::unique_ptr<nodes::FAudioNode> root) { root_ = std::move(root); }

void AudioGraph::addParameter(std::unique_ptr<FAudioParam> parameter) {
    parameters_.push_back(std::move(parameter));
    // The argument has been moved from, so the pointer is taken from the list. It stays valid when
    // the vector grows, since only the owning pointers move.
    parameterNames_.added(parameters_.back().get());
}

// Not owning. Removal erases only the first match, so a parameter may be added here once at most;
// the same holds for exposeParameter.
void AudioGraph::addTimeDrivenParameter(FAudioParam* parameter) { timeDrivenParameters_.push_back(parameter); }

void AudioGraph::exposeParameter(FAudioParam* parameter) { exposedParameters_.push_back(parameter); }

void AudioGraph::removeParameter(FAudioParam* parameter) {
    eraseFirst(exposedParameters_, parameter);
    eraseFirst(timeDrivenParameters_, parameter);
    const auto owned = std::find_if(parameters_.begin(), parameters_.end(),
                                    [parameter](const auto& entry) { return entry.get() == parameter; });
    if (owned != parameters_.end()) {
        // Kept alive until the block ends, so its destructor runs when neither the list nor the
        // index contains it.
        std::unique_ptr<FAudioParam> removed = std::move(*owned);
        parameters_.erase(owned);
        parameterNames_.rebuild(parameters_);
    }
}

void AudioGraph::unexposeParameter(FAudioParam* parameter) { eraseFirst(exposedParameters_, parameter); }

AudioGraph::FAudioParam* AudioGraph::findParameter(std::string_view name) const {
    return parameterNames_.find(name, parameters_);
}

bool AudioGraph::isExposedParameter(std::string_view name) const {
    return std::any_of(exposedParameters_.begin(), exposedParameters_.end(),
                       [name](const FAudioParam* parameter) { return parameter->getName() == name; });
}

float AudioGraph::getExposedParameterValue(std::string_view name) const {
    for (const FAudioParam* parameter : exposedParameters_) {
        if (parameter->getName() == name) {
            return parameter->getValueById(parameter->getParameterId(parameters::attributes::value));
        }
    }
    // An unknown name reads the same as a value of zero; isExposedParameter tells them apart.
    return 0.0f;
}

void AudioGraph::purgeUnlinkedParameters() {
    // Repeats until a pass finds nothing. If A drives only B and B is unlinked, the first pass
    // removes B, the second can remove A, and the third ends the loop.
    for (;;) {
        std::vector<std::unique_ptr<FAudioParam>> unlinked;
        for (auto& parameter : parameters_) {
            if (parameter->isUnlinked()) {
                eraseFirst(exposedParameters_, parameter.get());
                eraseFirst(timeDrivenParameters_, parameter.get());
                // Leaves a null entry behind rather than erasing, which would disturb the running
                // loop.
                unlinked.push_back(std::move(parameter));
            }
        }
        if (unlinked.empty()) {
            return;
        }
        // The null entries must go before the index is rebuilt and before any destructor can
        // search the list.
        std::erase(parameters_, nullptr);
        parameterNames_.rebuild(parameters_);
        // Destroyed in collection order; destroying one may leave the parameters that drove it undriven.
        for (auto& parameter : unlinked) {
            parameter.reset();
        }
    }
}

// emplace keeps an existing entry, so publishing a name again changes nothing until it has been
// withdrawn.
void AudioGraph::publishSharedData(std::string_view name, void* data) { sharedData_.emplace(std::string(name), data); }

void* AudioGraph::findSharedData(std::string_view name) const {
    const auto found = sharedData_.find(name);
    return found == sharedData_.end() ? nullptr : found->second;
}

// Returns how many entries were removed, 0 or 1; the data itself is not freed.
std::size_t AudioGraph::withdrawSharedData(std::string_view name) {
    const auto found = sharedData_.find(name);
    if (found == sharedData_.end()) {
        return 0;
    }
    sharedData_.erase(found);
    return 1;
}

}  // namespace kestrane::core

#include "kestrane/graph/FAudioNode.hpp"

#include "kestrane/graph/VoiceFormatNames.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace kestrane::core::nodes {

namespace {

constexpr int enabledId = 0;
constexpr int toggleId = 1;
constexpr int monoId = 100;
constexpr int nameId = 101;

void appendOnce(std::vector<FAudioNode*>& list, FAudioNode* parameter) {
    if (parameter != nullptr && std::find(list.begin(), list.end(), parameter) == list.end()) {
        list.push_back(parameter);
    }
}

void eraseFirst(std::vector<FAudioNode*>& list, FAudioNode* parameter) {
    const auto found = std::find(list.begin(), list.end(), parameter);
    if (parameter != nullptr && found != list.end()) {
        list.erase(found);
    }
}

}  // namespace

FAudioNode::FAudioNode() : FAudioNode(NodeConstructorContext{}) {}

FAudioNode::FAudioNode(const NodeConstructorContext& context)
    : sampleRate_(context.sampleRate),
      enabled_(std::string(graphnames::nodeEnabled), true),
      toggle_(std::string(graphnames::nodeToggle), false),
      mono_(std::string(graphnames::nodeMono), false),
      name_(std::string(graphnames::nodeName), ""),
      enabledFlag_(true),
      monoFlag_(false) {
    registerVariables({&mono_, &enabled_, &toggle_, &name_});
}

FAudioNode::~FAudioNode() { unlinkFromParameters(); }

void FAudioNode::unlinkFromParameters() {
    // Moved out first: a parameter linked to itself edits these lists while it is told to drop this node.
    for (FAudioNode* parameter : std::exchange(linkedParameters_, {})) {
        parameter->unlinkParameter(this);
    }
    for (FAudioNode* parameter : std::exchange(linkedElementParameters_, {})) {
        parameter->unlinkElementParameter(this);
    }
}

std::string_view FAudioNode::getTypeName() const { return "FAudioNode"; }

std::string_view FAudioNode::getVersion() const { return "1.0.3"; }

void FAudioNode::process(AudioBuffer& buffer) {
    if (buffer.channelCount == 1) {
        processMono(buffer.channels[0], buffer.frameCount);
    } else if (buffer.channelCount == 2) {
        processStereo(buffer.channels[0], buffer.channels[1], buffer.frameCount);
    } else {
        // Names the base class on purpose, whatever the node's own type.
        throw std::runtime_error("FAudioNode::process => No support for multichannel processing in node FAudioNode");
    }
}

void FAudioNode::processMono(float*, std::size_t) {}

void FAudioNode::processStereo(float* left, float* right, std::size_t frames) {
    processStereoAsMono(left, right, frames);
}

void FAudioNode::processStereoAsMono(float* left, float* right, std::size_t frames) {
    for (std::size_t i = 0; i < frames; ++i) {
        left[i] = std::clamp((left[i] + right[i]) * 0.5f, -1.0f, 1.0f);
    }
    processMono(left, frames);
    std::copy(left, left + frames, right);
}

int FAudioNode::setParameter(int id, float value) {
    switch (id) {
        case enabledId:
            enabled_.value = value > 0.5f;
            enabledFlag_.exchange(enabled_.value, std::memory_order_acq_rel);
            return id;
        case toggleId:
            toggle_.value = value != 0.0f && !std::isnan(value);
            return id;
        case monoId:
            mono_.value = value > 0.5f;
            monoFlag_.exchange(mono_.value, std::memory_order_acq_rel);
            return id;
        default:
            return -1;
    }
}

int FAudioNode::setParameterElement(int, int, float) { return -1; }

int FAudioNode::setParameterList(int, std::string_view) { return -1; }

int FAudioNode::setParameterString(int, std::string_view) { return -1; }

int FAudioNode::getParameterId(std::string_view name) const {
    if (name == graphnames::nodeEnabled) {
        return enabledId;
    }
    if (name == graphnames::nodeToggle) {
        return toggleId;
    }
    if (name == graphnames::nodeMono) {
        return monoId;
    }
    if (name == graphnames::nodeName) {
        return nameId;
    }
    return -1;
}

bool FAudioNode::hasChildren() const { return false; }

bool FAudioNode::isRandom() const { return false; }

float FAudioNode::getOutputValue(int, int* status) {
    if (status != nullptr) {
        *status = 0;
    }
    return 0.0f;
}

void FAudioNode::unlinkParameter(FAudioNode* parameter) { eraseFirst(linkedParameters_, parameter); }

void FAudioNode::unlinkElementParameter(FAudioNode* parameter) { eraseFirst(linkedElementParameters_, parameter); }

int FAudioNode::setParameterEx(int, std::string_view, std::string_view) { return -1; }

void FAudioNode::setBlockSize(std::size_t) {}

void FAudioNode::setName(std::string_view name) {
    name_.value.assign(name);
    nodeName_.assign(name);
}

void FAudioNode::linkParameter(FAudioNode* parameter) { appendOnce(linkedParameters_, parameter); }

void FAudioNode::linkElementParameter(FAudioNode* parameter) { appendOnce(linkedElementParameters_, parameter); }

void FAudioNode::registerVariables(std::initializer_list<Variable*> variables) {
    for (Variable* variable : variables) {
        variables_.emplace(variable->getName(), variable);
    }
}

}  // namespace kestrane::core::nodes

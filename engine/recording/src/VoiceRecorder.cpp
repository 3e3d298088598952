/*
 * Controls a recording node held in node_ and passes audio blocks to it. The control calls go
 * through requireNode and throw when there is no node, while record quietly drops blocks if the
 * node is absent or not enabled. A node must be created before start, and save writes what the
 * node has stored with the current sampleRate_.
 */
#include "kestrane/recording/VoiceRecorder.hpp"

#include "kestrane/core/Exceptions.hpp"

namespace kestrane::core {
namespace {
constexpr int enabledId = 0;
}

void VoiceRecorder::createNode(float sampleRate) {
    sampleRate_ = sampleRate;
    node_.replace(std::make_unique<nodes::FAudioNodeSave>(sampleRate));
}

void VoiceRecorder::releaseNode() { node_.replace(nullptr); }

bool VoiceRecorder::hasNode() const { return node_.owned() != nullptr; }

bool VoiceRecorder::isRecording() const { return hasNode() && node_.owned()->isEnabled(); }

nodes::FAudioNodeSave& VoiceRecorder::requireNode(const char* operation) const {
    if (!node_.owned()) {
        throw exceptions::AudioGraphException(std::string("Voice recorder has no recording node to ") + operation);
    }
    return *node_.owned();
}

bool VoiceRecorder::isNextChunkReady() const { return hasNode() && node_.owned()->chunkReady(); }

void VoiceRecorder::start() {
    nodes::FAudioNodeSave& node = requireNode("start");
    // Preparation comes before enabling, because blocks may arrive as soon as the node is enabled.
    node.prepareToRecord();
    node.setParameter(enabledId, 1.0f);
}

void VoiceRecorder::stop() { requireNode("stop").setParameter(enabledId, 0.0f); }

void VoiceRecorder::clear() { requireNode("clear").clear(); }

void VoiceRecorder::save(const std::string& path) { requireNode("save").writeWav(path, sampleRate_); }

// Changes only the rate save passes on; an existing node keeps the rate it was created with.
void VoiceRecorder::setSampleRate(float sampleRate) { sampleRate_ = sampleRate; }

void VoiceRecorder::record(const float* left, const float* right, std::size_t frames) {
    // The borrowed handle is kept for the whole call, so the check and the recording use the same
    // node.
    const HandOverSlot<nodes::FAudioNodeSave>::Borrowed node(node_);
    if (node && node->isEnabled()) {
        node->record(left, right, frames);
    }
}

void VoiceRecorder::recordMono(const float* samples, std::size_t frames) { record(samples, nullptr, frames); }

void VoiceRecorder::recordStereo(const float* left, const float* right, std::size_t frames) {
    record(left, right, frames);
}

}  // namespace kestrane::core

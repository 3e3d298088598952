#pragma once

#include "kestrane/core/HandOverSlot.hpp"
#include "kestrane/recording/FAudioNodeSave.hpp"

#include <string>

namespace kestrane::core {

// Lets the audio thread record blocks into a recording node that control threads create, start, stop,
// save, clear and release. The audio thread borrows the node for one block at a time; replacing or
// releasing the node waits until it is given back.
class VoiceRecorder {
public:
    static constexpr float defaultSampleRate = 44100.0f;

    // Control threads.
    void createNode(float sampleRate);
    void releaseNode();
    bool hasNode() const;
    bool isRecording() const;
    // Whether the chunk the recording continues in next is ready, so that the audio thread only takes it.
    bool isNextChunkReady() const;
    // These four throw kestrane::exceptions::AudioGraphException while there is no node.
    void start();
    void stop();
    void clear();
    void save(const std::string& path);  // also kestrane::exceptions::FileWriteException
    // For the next createNode and the header of the next save.
    void setSampleRate(float sampleRate);

    // Audio thread only.
    void recordMono(const float* samples, std::size_t frames);
    void recordStereo(const float* left, const float* right, std::size_t frames);

private:
    nodes::FAudioNodeSave& requireNode(const char* operation) const;
    void record(const float* left, const float* right, std::size_t frames);

    HandOverSlot<nodes::FAudioNodeSave> node_;
    float sampleRate_ = defaultSampleRate;
};

}  // namespace kestrane::core

#pragma once

#include "kestrane/signal/F0Tracker.hpp"
#include "kestrane/signal/Frame.hpp"
#include "kestrane/signal/FramePool.hpp"
#include "kestrane/signal/NamespaceTraits.hpp"
#include "kestrane/signal/Transformer.hpp"

#include <array>
#include <memory>
#include <vector>

namespace kestrane::signal {

// Turns a stream of input samples into spectral frames, one per hop: keeps the input in a ring, waits until
// a frame's window (and the F0 tracker's) has arrived, measures the frame's waveform, lets the tracker
// estimate its pitch over a short queue of frames and hands each frame out, pitch in cents, once the
// tracker is done with it (S - 1 steps after it was started, S the slot count). Samples are on the
// library's scale (full scale 32768). Frames rotate through the queue without being reallocated; a frame
// the caller takes over is replaced from the frame pool, when one was given.
template <class Traits>
class BasicSmsAnalysis {
public:
    using Frame = BasicFrame<Traits>;
    using Parameters = BasicTransformer<Traits>;

    // The parameter set is not owned and must outlive the analysis. Allocates everything it needs.
    BasicSmsAnalysis(int sampleRate, const Parameters* parameters);
    BasicSmsAnalysis(const BasicSmsAnalysis&) = delete;
    BasicSmsAnalysis& operator=(const BasicSmsAnalysis&) = delete;

    int pushSamples(const float* samples, int count);
    // 1 when more input is needed, 0 after one step; after a step currentFrame() is the frame handed out
    // (valid until the next step) or null while the queue fills.
    int analyse();
    int frameLength();
    // The caller keeps the frame handed out by the last step; null when there is none.
    std::unique_ptr<Frame> takeCurrentFrame();
    // Samples of input that arrive after a frame's time before that frame is handed out: the queue's
    // S - 1 hops plus the look-ahead of the frame's window and of the F0 tracker's window.
    int handOverDelaySamples();

    Frame* currentFrame() const { return current_; }
    int slotCount() const { return static_cast<int>(slots_.size()); }
    BasicF0Tracker<Traits>* tracker() const { return tracker_.get(); }
    int hop() const { return hop_; }
    double hopSeconds() const { return hopSeconds_; }
    int ringLength() const { return static_cast<int>(ring_.size()); }
    // The input ring: stream sample n lies at index n mod ringLength().
    const float* inputRing() const { return ring_.data(); }
    double inputTime() const { return inputTime_; }
    double analysisTime() const { return time_; }
    float lastPitch() const { return lastPitch_; }
    // The level hysteresis of the waveform measures. Each analysis keeps its own: analyses run on the
    // audio thread and on pitch-estimation threads at once, so one shared flag would be a data race and
    // would let one voice's level decide another's.
    bool loud() const { return loud_; }
    void setLoud(bool value) { loud_ = value; }

protected:
    // Frames that replace taken ones come from here (not owned; it must outlive the analysis). The frames
    // made before it are replaced by the pool's, so that every frame the analysis hands out has the pool's
    // room for partials.
    void usePool(BasicFramePool<Traits>* pool);

private:
    float parameter(unsigned index) const { return parameters_->getParameter(index, static_cast<float>(time_)); }
    int halfWindow(int length);
    // How far past the frame time the input must reach before the frame can be measured, in seconds.
    double lookaheadSeconds(int half) const;
    void describeFrame(Frame& frame);
    void handOver(Frame& frame);
    std::unique_ptr<Frame> emptyFrame();

    const Parameters* parameters_;
    int sampleRate_;
    int hop_;
    double hopSeconds_;
    std::vector<float> ring_;
    int writeIndex_ = 0;
    double inputTime_ = 0.0;
    int readIndex_ = 0;
    double time_ = 0.0;
    float lastPitch_ = 0.0f;
    std::unique_ptr<BasicF0Tracker<Traits>> tracker_;
    std::vector<std::unique_ptr<Frame>> slots_;  // oldest first
    std::vector<Frame*> queue_;                  // the slots as the F0 tracker reads them
    Frame* current_ = nullptr;
    std::unique_ptr<Frame> handedOut_;  // recycled into the queue on the next step unless taken
    BasicFramePool<Traits>* pool_ = nullptr;
    std::array<float, 3> levelHistory_{};

    bool loud_ = false;
};

extern template class BasicSmsAnalysis<TransRTTraits>;
extern template class BasicSmsAnalysis<F0RTTraits>;

namespace LuTransRT {
using CSMSAnalysis = BasicSmsAnalysis<TransRTTraits>;
}
namespace LuF0RT {
using CSMSAnalysis = BasicSmsAnalysis<F0RTTraits>;
}

}  // namespace kestrane::signal

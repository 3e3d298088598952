#include "kestrane/signal/SmsAnalysis.hpp"

#include "kestrane/signal/PitchUnits.hpp"

#include <algorithm>
#include <cmath>

namespace kestrane::signal {

namespace {

constexpr int analysisKindWithTracker = 4;

template <class Traits>
bool ownsTracker(const BasicTransformer<Traits>& parameters) {
    if constexpr (Traits::analysisKindSelectsTracker) {
        return static_cast<int>(parameters.getParameter(106, 0.0f)) == analysisKindWithTracker;
    }
    return true;
}

}  // namespace

template <class Traits>
BasicSmsAnalysis<Traits>::BasicSmsAnalysis(int sampleRate, const Parameters* parameters)
    : parameters_(parameters), sampleRate_(sampleRate) {
    hop_ = static_cast<int>(static_cast<float>(sampleRate) / parameters->getParameter(77, 0.0f) + 0.5f);
    hop_ = std::max(hop_, 1);
    hopSeconds_ = static_cast<double>(hop_) / sampleRate;
    const float ringSetting = parameters->getParameter(42, 0.0f);
    int ringLength = sampleRate - hop_;
    if (ringSetting == 4.0f) {
        ringLength = sampleRate - hop_ + static_cast<int>(hop_ * parameters->getParameter(100, 0.0f));
    } else if (ringSetting != 0.0f) {
        ringLength = sampleRate;
    }
    ring_.assign(std::max(ringLength, 2 * hop_ + 1), 0.0f);

    int slots = 1;
    if (ownsTracker(*parameters)) {
        tracker_ = std::make_unique<BasicF0Tracker<Traits>>(*parameters, static_cast<float>(sampleRate));
        slots = tracker_->frameIndex() + 1;
    }
    if constexpr (Traits::analysisKindSelectsTracker) {
        if (parameters->getParameter(132, 0.0f) != 0.0f)
            slots = std::max(slots, 5);
    }
    for (int i = 0; i < slots; ++i)
        slots_.push_back(emptyFrame());
    queue_.assign(slots, nullptr);
    handedOut_ = emptyFrame();
}

template <class Traits>
void BasicSmsAnalysis<Traits>::usePool(BasicFramePool<Traits>* pool) {
    pool_ = pool;
    for (auto& slot : slots_)
        slot = emptyFrame();
    handedOut_ = emptyFrame();
}

template <class Traits>
std::unique_ptr<typename BasicSmsAnalysis<Traits>::Frame> BasicSmsAnalysis<Traits>::emptyFrame() {
    if (pool_ != nullptr)
        return pool_->take();
    auto frame = std::make_unique<Frame>();
    frame->time = -1.0;
    frame->allocate(frameBits::descriptor, 0, false);
    frame->flags = 0;
    return frame;
}

template <class Traits>
std::unique_ptr<typename BasicSmsAnalysis<Traits>::Frame> BasicSmsAnalysis<Traits>::takeCurrentFrame() {
    if (current_ == nullptr)
        return nullptr;
    current_ = nullptr;
    return std::move(handedOut_);
}

template <class Traits>
int BasicSmsAnalysis<Traits>::pushSamples(const float* samples, int count) {
    if (samples == nullptr || count <= 0)
        return 0;
    if (tracker_)
        tracker_->pushSamples(samples, count);
    const int length = ringLength();
    for (int i = 0; i < count; ++i) {
        ring_[writeIndex_] = samples[i];
        if (++writeIndex_ == length)
            writeIndex_ = 0;
    }
    inputTime_ += static_cast<double>(count) / sampleRate_;
    return 0;
}

template <class Traits>
int BasicSmsAnalysis<Traits>::frameLength() {
    int length = 0;
    if (parameter(0) == 2.0f) {
        length = static_cast<int>(parameter(38) + 1.0f);
    } else {
        float pitch = lastPitch_;
        if (pitch <= 0.0f || parameter(20) == 0.0f)
            lastPitch_ = pitch = parameter(13);
        if (pitch > parameter(14))
            lastPitch_ = pitch = parameter(14);
        if (pitch < parameter(12) || std::isnan(pitch))
            lastPitch_ = pitch = parameter(12);
        if (pitch > 0.0f) {
            const float periods = parameters_->getParameter(11, pitch / 1000.0f);
            length = 1 + 2 * static_cast<int>(0.5f * static_cast<float>(sampleRate_) * periods / pitch);
        }
    }
    if (length % 2 == 0)
        --length;
    return length;
}

template <class Traits>
int BasicSmsAnalysis<Traits>::halfWindow(int length) {
    if (parameters_->getParameter(109, 0.0f) != 0.0f)
        return Traits::fixedHalfWindow;
    const int use = static_cast<int>(parameter(0));
    const float window =
        (use == 1 && lastPitch_ > 0.0f) ? parameters_->getParameter(29, lastPitch_ / 1000.0f) : parameter(1);
    return (length % 2 != 0 && window != 0.0f && window != 14.0f) ? (length - 1) / 2 : length / 2;
}

template <class Traits>
double BasicSmsAnalysis<Traits>::lookaheadSeconds(int half) const {
    const int use = static_cast<int>(parameter(0));
    double needed = std::max(hopSeconds_ / 2.0,
                             (use == 0 && parameter(42) == 0.0f) ? 0.0 : static_cast<double>(half) / sampleRate_);
    if (tracker_) {
        int reach = tracker_->decimationFactor() * tracker_->halfFrameLength() + tracker_->decimatorDelay();
        if (tracker_->lowLatency())
            reach -= 512;
        needed = std::max(needed, static_cast<double>(reach + 2) / sampleRate_);
    }
    return needed;
}

template <class Traits>
int BasicSmsAnalysis<Traits>::handOverDelaySamples() {
    const int lookahead = static_cast<int>(std::ceil(lookaheadSeconds(halfWindow(frameLength())) * sampleRate_ - 1e-6));
    return (slotCount() - 1) * hop_ + lookahead;
}

template <class Traits>
int BasicSmsAnalysis<Traits>::analyse() {
    current_ = nullptr;
    Frame& newest = *slots_.back();
    newest.time = time_;
    const int length = frameLength();
    if (inputTime_ <= time_ + lookaheadSeconds(halfWindow(length)) - 1e-8)
        return 1;

    describeFrame(newest);
    if (tracker_ && newest.time != -1.0) {
        if (parameter(20) != 0.0f) {
            for (int i = 0; i < slotCount(); ++i)
                queue_[i] = slots_[i].get();
            tracker_->analyseFrame(newest.time, queue_.data() + (slotCount() - 1 - tracker_->frameIndex()));
        } else {
            const float starting = parameter(13);
            newest.pitch = starting < 1.0f ? 0.0f : starting;
            newest.flags |= frameBits::pitch;
        }
        if (newest.pitch > 0.0f)
            lastPitch_ = newest.pitch;
    }

    // The frame handed out last step goes back into the queue, empty (a new one when the caller took it);
    // the oldest leaves.
    std::unique_ptr<Frame> recycled = std::move(slots_.front());
    if (recycled->time != -1.0) {
        handOver(*recycled);
        current_ = recycled.get();
        std::swap(recycled, handedOut_);
        if (!recycled)
            recycled = emptyFrame();
    }
    recycled->clear(frameBits::allComponents, true);
    recycled->flags = 0;
    recycled->pitch = 0.0f;
    recycled->time = -1.0;
    std::rotate(slots_.begin(), slots_.begin() + 1, slots_.end());
    slots_.back() = std::move(recycled);

    time_ += hopSeconds_;
    readIndex_ = (readIndex_ + hop_) % ringLength();
    return 0;
}

template <class Traits>
void BasicSmsAnalysis<Traits>::handOver(Frame& frame) {
    if ((frame.flags & frameBits::pitch) != 0) {
        frame.pitch = hzToCents<Traits>(frame.pitch);
        frame.flags |= frameBits::pitchInCents;
    }
    if (frame.descriptor() != nullptr)
        frame.descriptor()->validityMask = 0x1fffff;
}

template <class Traits>
void BasicSmsAnalysis<Traits>::describeFrame(Frame& frame) {
    if (frame.allocate(frameBits::descriptor, 0, false) != 0)
        return;
    FrameDescriptor& measures = *frame.descriptor();
    measures = FrameDescriptor{};
    measures.salience = -1.0f;
    if (parameter(23) <= 0.0f)
        return;

    const int length = ringLength();
    const int count = 2 * hop_;
    const int start = ((readIndex_ - hop_) % length + length) % length;
    const auto at = [&](int n) { return ring_[((start + n) % length + length) % length]; };

    float sum = 0.0f;
    for (int n = 0; n < count; ++n)
        sum += at(n);
    const float mean = sum / static_cast<float>(count);
    float widest = 0.0f;
    for (int n = 0; n < count; ++n)
        widest = std::max(widest, std::fabs(at(n) - mean));
    const float slopeMargin = std::max(0.1f * widest, 1.0f);

    float squares = 0.0f, largest = -100000.0f, smallest = 100000.0f;
    int crossings = 0, slopeChanges = 0;
    std::array<int, 10> crossingBins{};
    int slopeState = at(1) - at(0) >= 0.0f ? 1 : 0;
    for (int n = 0; n < count; ++n) {
        const float x = at(n), next = at(n + 1), previous = at(n - 1);
        squares += (x - mean) * (x - mean);
        largest = std::max(largest, x);
        smallest = std::min(smallest, x);
        if (n < count - 1 && ((next - mean) * (x - mean) < 0.0f || x == mean)) {
            ++crossings;
            ++crossingBins[10 * n / (count - 1)];
        }
        const float rise = next - x, fall = x - previous;
        int state = slopeState;
        if (rise > fall + slopeMargin)
            state = 1;
        if (rise < fall - slopeMargin)
            state = 0;
        if (state != slopeState)
            ++slopeChanges;
        slopeState = state;
    }
    const float span = static_cast<float>(count - 2);
    measures.zeroCrossingRate = crossings / span;
    measures.slopeChangeRate = slopeChanges / span;
    if (sampleRate_ != 44100) {
        const float scale = static_cast<float>(sampleRate_) * 2.2675737e-5f;
        measures.zeroCrossingRate *= scale;
        measures.slopeChangeRate *= scale;
    }
    const float lastDeviation = at(count - 1) - mean;
    measures.energy = (squares + lastDeviation * lastDeviation) * 0x1p-30f / static_cast<float>(count - 1);
    measures.levelDb = measures.energy > 0.0f ? std::min(0.0f, 10.0f * std::log10(measures.energy)) : -500.0f;
    float spread = 0.0f;
    for (int bin : crossingBins)
        spread += std::fabs(static_cast<float>(bin) - crossings / 10.0f);
    measures.zeroCrossingNonUniformity = crossings > 0 ? spread / crossings : 0.0f;
    std::rotate(levelHistory_.begin(), levelHistory_.begin() + 1, levelHistory_.end());
    levelHistory_.back() = measures.levelDb;
    const float threshold = parameters_->getParameter(loud_ ? 89 : 88, 0.0f);
    const bool levelled = largest >= threshold && -smallest >= threshold;
    measures.levelFlag = levelled ? 1.0f : 0.0f;
    loud_ = levelled;
}

template class BasicSmsAnalysis<TransRTTraits>;
template class BasicSmsAnalysis<F0RTTraits>;

}  // namespace kestrane::signal

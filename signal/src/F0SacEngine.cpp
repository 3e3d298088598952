#include "kestrane/signal/F0SacEngine.hpp"

#include "kestrane/signal/PitchUnits.hpp"

#include <utility>

namespace kestrane::signal {

namespace {

// The engine's analysis: 200 frames a second, a fixed 1025-sample window, the F0 tracker in its default
// mode with a 50 .. 1100 Hz range, and nothing of the resynthesis switched on. Set in this order.
constexpr std::pair<unsigned, float> engineSettings[] = {
    {77, 200}, {100, 8},  {102, 10},    {0, 1},   {4, 1000}, {3, -200}, {12, 50}, {13, 100}, {14, 1100}, {20, 1},
    {103, 0},  {3, -200}, {101, 1},     {104, 2}, {5, 1},    {110, 1},  {95, 0},  {96, 10},  {46, 0},    {107, 0},
    {109, 1},  {2, 0},    {45, 0},      {85, 0},  {42, 4},   {33, 1},   {34, 0},  {8, 1},    {51, 1},    {52, 1},
    {18, 0},   {17, 1},   {22, 400000}, {15, 50}, {16, 50},  {26, 0},   {27, 0},  {25, 0},   {24, 0},    {84, 4},
    {112, 0},  {111, 0},  {106, 4},     {131, 1}, {133, 0},  {118, 0},
};
constexpr float everywhere = 123456.0f;
constexpr unsigned nyquistIndex = 2;
constexpr int engineMode = 0;

}  // namespace

F0SacEngine::~F0SacEngine() { sampleRate_ = frameSize_ = samplesPerCall_ = 0; }

bool F0SacEngine::supportsSampleRate(int sampleRate) {
    return BasicF0Tracker<F0RTTraits>::supportsRate(static_cast<float>(sampleRate), engineMode);
}

int F0SacEngine::configure(int sampleRate, int frameSize, int samplesPerCall) {
    analysis_.reset();
    parameters_.reset();
    work_ = {};
    sampleRate_ = sampleRate;
    frameSize_ = frameSize;
    samplesPerCall_ = samplesPerCall;
    if (!supportsSampleRate(sampleRate))
        return unsupportedSampleRate;
    if (samplesPerCall <= 0 || samplesPerCall > workBufferLength)
        return samplesPerCallOutOfRange;

    work_.assign(samplesPerCall, 0.0f);
    parameters_ = std::make_unique<BasicTransformer<F0RTTraits>>();
    parameters_->setSampleRate(static_cast<float>(sampleRate));
    for (const auto& [index, value] : engineSettings) {
        parameters_->setParameter(index, index == nyquistIndex ? static_cast<float>(sampleRate / 2) : value,
                                  everywhere);
    }
    analysis_ = std::make_unique<BasicSmsAnalysis<F0RTTraits>>(sampleRate, parameters_.get());
    if (analysis_->tracker() != nullptr)
        analysis_->tracker()->reserveBlock(samplesPerCall);
    return configured;
}

unsigned F0SacEngine::getDelaySamples() const {
    if (!analysis_)
        return 0;
    // A frame is handed out once the input has run a fixed stretch past its time; after any call the newest
    // frame is between that stretch and one hop more behind the input, so on average half a hop more.
    return static_cast<unsigned>(analysis_->handOverDelaySamples() + analysis_->hop() / 2);
}

int F0SacEngine::compute(const float* samples, float& pitch, int unit) {
    if (!analysis_ || frameSize_ <= 0 || samples == nullptr)
        return -1;
    for (int i = 0; i < samplesPerCall_; ++i)
        work_[i] = samples[i] * 32767.0f;
    analysis_->pushSamples(work_.data(), samplesPerCall_);
    int result = 0;
    while (analysis_->analyse() != 1) {
        const auto* frame = analysis_->currentFrame();
        if (frame == nullptr)
            continue;
        const bool inCents = (frame->flags & frameBits::pitchInCents) != 0;
        if (unit == 1) {
            lastCents_ = inCents ? frame->pitch : hzToCents<F0RTTraits>(frame->pitch);
        } else {
            lastHz_ = inCents ? centsToHz(frame->pitch) : frame->pitch;
        }
        result = 1;
    }
    pitch = unit == 1 ? lastCents_ : lastHz_;
    return result;
}

}  // namespace kestrane::signal

// A voice on its worker outlives a failed run of its model: every family's worker passes that frame's input
// through and carries on.
#include "kestrane/ai/KsAiEndToEndProcessors.hpp"
#include "kestrane/ai/dozudu3/KsAiDoZudu3Processors.hpp"
#include "kestrane/ai/luconv/LuConvProcessors.hpp"
#include "kestrane/ai/lumbra/LumbraProcessors.hpp"
#include "kestrane/testing/AiFixtures.hpp"
#include "kestrane/testing/EngineLogCapture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <thread>

namespace worker_failure_test {

using namespace kestrane::ai;
using kestrane::ai::testing::fixture;
using kestrane::ai::testing::voiceIn;

constexpr int engineRate = 48000;
constexpr std::size_t block = 256;
constexpr int failingRun = 20;

// The family's own chain, whose one run (the twentieth) throws as a failing network does.
template <class Strategy>
struct FailsOnce : Strategy {
    using Context = typename Strategy::Context;
    using Strategy::Strategy;

    void process(Context& context) {
        if (++runs == failingRun) {
            throw std::runtime_error("the network could not run");
        }
        Strategy::process(context);
    }

    int runs = 0;
};

struct LuConvFamily {
    template <class Strategy>
    using Processor = LuConvProcessor<KsAiProcessorConsumerProducer<Strategy>>;
    using Strategy = LuConvStrategyFromConfig;
    static LuConvSettings settings() { return voiceIn<LuConvSettings>(fixture("luconv"), "luconv_voice"); }
};

struct LumbraFamily {
    template <class Strategy>
    using Processor = LumbraProcessor<KsAiProcessorConsumerProducer<Strategy>>;
    using Strategy = LumbraLuConvStrategy;
    static LumbraNodeSettings settings() { return voiceIn<LumbraNodeSettings>(fixture("lumbra"), "lumbra24"); }
};

struct DoZudu3Family {
    template <class Strategy>
    using Processor = KsAiDoZudu3Processor<KsAiProcessorConsumerProducer<Strategy>>;
    using Strategy = KsAiStrategyDoZudu3;
    static DoZudu3NodeSettings settings() { return voiceIn<DoZudu3NodeSettings>(fixture("dozudu3"), "dozudu3_v3_32"); }
};

struct EndToEndFamily {
    template <class Strategy>
    using Processor = KsAiEndToEndProcessor<KsAiProcessorConsumerProducer<Strategy>>;
    using Strategy = KsAiStrategyEndToEnd;
    static AiNodeSettings settings() { return voiceIn<AiNodeSettings>(fixture("endtoend"), "e2e_identity"); }
};

template <class Family>
class WorkerFailure : public ::testing::Test {
protected:
    static void SetUpTestSuite() { kestrane::ai::testing::useTestModelKeys(); }
};

using Families = ::testing::Types<LuConvFamily, LumbraFamily, DoZudu3Family, EndToEndFamily>;
TYPED_TEST_SUITE(WorkerFailure, Families);

// A block through each worker, then the time for each to take every frame the queued input allows; false
// when one of them has not taken it within 20 s.
template <class... Workers>
bool feedAndAwait(std::vector<float>& samples, std::vector<std::vector<float>*> outputs, Workers&... workers) {
    std::size_t i = 0;
    bool caughtUp = true;
    auto feed = [&](auto& worker) {
        std::vector<float> copy = samples;
        const std::size_t delivered = worker.process(copy.data(), copy.size());
        outputs[i]->insert(outputs[i]->end(), copy.begin(), copy.begin() + static_cast<std::ptrdiff_t>(delivered));
        ++i;
        const std::size_t window = worker.getMutableContext().inputWindow().size();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (worker.getMutableContext().audioRing().input().size() >= window) {
            if (std::chrono::steady_clock::now() > deadline) {
                caughtUp = false;
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    };
    (feed(workers), ...);
    return caughtUp;
}

double rms(const std::vector<float>& samples, std::size_t from) {
    double power = 0.0;
    for (std::size_t n = from; n < samples.size(); ++n) {
        power += static_cast<double>(samples[n]) * samples[n];
    }
    return samples.size() > from ? std::sqrt(power / static_cast<double>(samples.size() - from)) : 0.0;
}

TYPED_TEST(WorkerFailure, AFailedRunPassesItsFrameThroughAndTheVoiceCarriesOn) {
    using Family = TypeParam;
    EngineLogCapture log;
    typename Family::template Processor<typename Family::Strategy> healthy(Family::settings(), false);
    typename Family::template Processor<FailsOnce<typename Family::Strategy>> failing(Family::settings(), false);
    healthy.start();
    failing.start();
    std::vector<float> fromHealthy, fromFailing;
    const std::size_t blocks = engineRate / block;  // a second
    for (std::size_t b = 0; b < blocks; ++b) {
        std::vector<float> samples(block);
        for (std::size_t n = 0; n < block; ++n) {
            const double t = static_cast<double>(b * block + n) / engineRate;
            samples[n] = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 150.0 * t) +
                                            0.1 * std::sin(2.0 * std::numbers::pi * 3000.0 * t));
        }
        ASSERT_TRUE(feedAndAwait(samples, {&fromHealthy, &fromFailing}, healthy, failing))
            << "a worker stopped taking input at block " << b;
    }
    healthy.stop();
    failing.stop();
    EXPECT_EQ(failing.failedRuns(), 1u);
    EXPECT_EQ(healthy.failedRuns(), 0u);
    EXPECT_EQ(log.countLines("AI processor worker: a run of the model failed (the network could not run)"), 1u);
    // Every block the healthy voice delivers, the failed one delivers too, and its last half-second sounds.
    ASSERT_GT(fromHealthy.size(), static_cast<std::size_t>(engineRate / 2));
    EXPECT_EQ(fromFailing.size(), fromHealthy.size());
    const std::size_t from = fromHealthy.size() / 2;
    const double healthyLevel = rms(fromHealthy, from);
    ASSERT_GT(healthyLevel, 1e-4);
    EXPECT_GT(rms(fromFailing, from), 0.25 * healthyLevel);
}

// A network that really fails: the "fragile" EndToEnd network's runs fail while its speaker is outside its
// table. Those frames pass the input through, and once the speaker is back the voice sounds as before.
TEST(EndToEndWorkerFailure, ANetworkFailingForAWhileComesBackWhenItRunsAgain) {
    kestrane::ai::testing::useTestModelKeys();
    EngineLogCapture log;
    KsAiEndToEndProcessorConsumerProducer healthy(voiceIn<AiNodeSettings>(fixture("endtoend"), "e2e_fragile"));
    KsAiEndToEndProcessorConsumerProducer failing(voiceIn<AiNodeSettings>(fixture("endtoend"), "e2e_fragile"));
    healthy.start();
    failing.start();
    std::vector<float> fromHealthy, fromFailing;
    const std::size_t blocks = engineRate / block;
    for (std::size_t b = 0; b < blocks; ++b) {
        if (b == 60 || b == 80) {
            failing.setParameter(KsAiEndToEndProcessorConsumerProducer::speakerParameterId, b == 60 ? 7.0f : 1.0f);
        }
        std::vector<float> samples(block);
        for (std::size_t n = 0; n < block; ++n) {
            const double t = static_cast<double>(b * block + n) / engineRate;
            samples[n] = static_cast<float>(0.2 * std::sin(2.0 * std::numbers::pi * 3000.0 * t) +
                                            0.1 * std::sin(2.0 * std::numbers::pi * 6000.0 * t));
        }
        ASSERT_TRUE(feedAndAwait(samples, {&fromHealthy, &fromFailing}, healthy, failing))
            << "a worker stopped taking input at block " << b;
    }
    healthy.stop();
    failing.stop();
    EXPECT_GE(failing.failedRuns(), 15u);
    EXPECT_EQ(healthy.failedRuns(), 0u);
    EXPECT_EQ(log.countLines("AI processor worker: a run of the model failed ("), 1u);
    ASSERT_EQ(fromFailing.size(), fromHealthy.size());
    const std::size_t from = fromHealthy.size() / 2;
    ASSERT_GT(rms(fromHealthy, from), 0.05);
    EXPECT_NEAR(rms(fromFailing, from), rms(fromHealthy, from), 0.1 * rms(fromHealthy, from));
}

}  // namespace worker_failure_test

/*
 * Stress tests for the queue with many producers and one consumer, and for the parameter commands
 * of the graph, which other threads queue while this one applies them. Correctness is judged by
 * bookkeeping, as thread timing varies: stamps received and dropped must add up to those pushed,
 * and each producer's stamps must arrive in order.
 */
#include "kestrane/core/BoundedMpscQueue.hpp"
#include "kestrane/graph/AudioGraph.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

using kestrane::core::AudioGraph;
using kestrane::core::BoundedMpscQueue;

namespace {

// Says which thread pushed an entry and as its how-manieth, so the consumer can check the order
// per producer.
struct Stamp {
    std::uint32_t producer = 0;
    std::uint32_t sequence = 0;
};

// Runs `producers` threads that push `perProducer` stamps each while this thread consumes; answers the
// stamps received, checking on the way that every producer's stamps arrive in order without repeats.
std::uint64_t runProducers(BoundedMpscQueue<Stamp>& queue, std::uint32_t producers, std::uint32_t perProducer,
                           std::uint64_t& dropped) {
    std::atomic<std::uint64_t> droppedCount{0};
    std::atomic<std::uint32_t> finished{0};
    std::vector<std::thread> threads;
    for (std::uint32_t p = 0; p < producers; ++p) {
        // The producer number is captured by copy, because the loop changes it while the thread
        // runs.
        threads.emplace_back([&, p] {
            for (std::uint32_t s = 0; s < perProducer; ++s) {
                if (!queue.push(Stamp{p, s})) {
                    // Relaxed is enough for a plain count that is read only after the threads are
                    // joined.
                    droppedCount.fetch_add(1, std::memory_order_relaxed);
                }
            }
            finished.fetch_add(1, std::memory_order_release);
        });
    }
    // Signed and starting at -1, so that sequence 0 counts as newer than nothing seen.
    std::vector<std::int64_t> lastSeen(producers, -1);
    std::uint64_t received = 0;
    Stamp stamp;
    for (;;) {
        // Read before draining, and the order matters: if it were read after an empty drain, a
        // producer could push its last stamp and finish in between, and that stamp would be
        // missed. The acquire pairs with the release by which each producer reports that it is
        // done.
        const bool allDone = finished.load(std::memory_order_acquire) == producers;
        bool gotAny = false;
        while (queue.tryPop(stamp)) {
            gotAny = true;
            EXPECT_LT(stamp.producer, producers);
            // Greater, not exactly one more, because dropped stamps leave gaps: 0, 1, 4 is valid,
            // while 1, 1 or 4, 2 is not.
            EXPECT_GT(static_cast<std::int64_t>(stamp.sequence), lastSeen[stamp.producer]);
            lastSeen[stamp.producer] = stamp.sequence;
            ++received;
        }
        if (allDone && !gotAny) {
            break;
        }
        std::this_thread::yield();
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    dropped = droppedCount.load();
    return received;
}

}  // namespace

TEST(QueueConcurrency, EightProducersLoseNothingButWhatTheyWereToldWasDropped) {
    BoundedMpscQueue<Stamp> queue(512);
    std::uint64_t dropped = 0;
    const std::uint64_t received = runProducers(queue, 8, 20'000, dropped);
    // Every push either arrives or is reported as refused, so the two counts add up to 160,000.
    EXPECT_EQ(received + dropped, 8u * 20'000u);
    EXPECT_GT(received, 0u);
}

TEST(QueueConcurrency, MoreThan128ProducerThreadsAreServed) {
    // Each thread pushes once into a ring large enough for all, so nothing may be dropped.
    BoundedMpscQueue<Stamp> queue(512);
    std::uint64_t dropped = 0;
    const std::uint64_t received = runProducers(queue, 200, 1, dropped);
    EXPECT_EQ(dropped, 0u);
    EXPECT_EQ(received, 200u);
}

TEST(QueueConcurrency, GraphAppliesValuesQueuedFromManyThreads) {
    AudioGraph graph;
    auto parameter = std::make_unique<kestrane::core::parameters::FAudioParam>();
    parameter->setName("gain");
    // Stays valid after the move below, since only the ownership passes to the graph.
    auto* gain = parameter.get();
    graph.addParameter(std::move(parameter));

    std::atomic<bool> stop{false};
    std::vector<std::thread> controls;
    for (int t = 0; t < 8; ++t) {
        controls.emplace_back([&, t] {
            for (int i = 0; i < 2'000 && !stop.load(); ++i) {
                graph.queueParameterValue("gain", static_cast<float>(t));
            }
        });
    }
    for (int block = 0; block < 2'000; ++block) {
        graph.applyParameterCommands();
        graph.commitParameters();
    }
    stop.store(true);
    for (std::thread& thread : controls) {
        thread.join();
    }
    // Picks up values queued after the last round of the loop; with the threads joined, no more
    // can arrive.
    graph.applyParameterCommands();
    const float value = gain->getValueById(kestrane::core::parameters::baseids::value);
    // The threads send only their own numbers, 0 to 7, so a value outside that range was never
    // queued. Which thread wins is left open.
    EXPECT_GE(value, 0.0f);
    EXPECT_LE(value, 7.0f);
}

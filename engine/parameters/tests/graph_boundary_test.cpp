/*
 * Drives an AudioGraph with parameters whose update or command throws, and checks that the graph
 * catches the exception, logs it, drops the failed work and carries on. Values and commands are
 * queued first, then applied, then committed or ticked. The log is flushed before the capture is
 * read, because messages are queued.
 */
#include "kestrane/testing/EngineLogCapture.hpp"

#include "kestrane/graph/AudioGraph.hpp"
#include "kestrane/parameters/VAudioParameterClockRandomNormal.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace kestrane::core;

namespace graph_boundary_test {

// A parameter whose every update fails, the way one with a faulty target would.
class FailingParameter : public parameters::FAudioParam {
public:
    FailingParameter() { setName("Broken"); }
    void update() override {
        // Counts before throwing, so failed attempts are counted too.
        ++updates;
        throw std::runtime_error("no target left");
    }
    int updates = 0;
};

TEST(GraphBoundary, AFailingUpdateIsLoggedAndDroppedAndTheCycleGoesOn) {
    EngineLogCapture log;
    AudioGraph graph;
    auto failing = std::make_unique<FailingParameter>();
    // Taken before the move, which empties the unique_ptr; the reference is valid while the graph
    // keeps the object.
    FailingParameter& broken = *failing;
    graph.addParameter(std::move(failing));
    auto plain = std::make_unique<parameters::FAudioParam>();
    plain->setName("Fine");
    graph.addParameter(std::move(plain));

    graph.queueParameterValue("Broken", 1.0f);
    graph.queueParameterValue("Fine", 3.0f);
    EXPECT_NO_THROW(graph.applyParameterCommands());
    EXPECT_EQ(graph.findParameter("Fine")->getValueById(1), 3.0f);
    EXPECT_NO_THROW(graph.commitParameters());
    // The count covers applying and committing together, so a retry in either would make it 2.
    EXPECT_EQ(broken.updates, 1);  // dropped: not retried at the next commit
    EngineLog::flushQueued();
    EXPECT_TRUE(log.contains("AudioGraph => the update of parameter [Broken] failed and was dropped: no target left"));
}

TEST(GraphBoundary, ARefusedCommandIsLoggedAndDropped) {
    EngineLogCapture log;
    AudioGraph graph;
    auto clock = std::make_unique<parameters::VAudioParameterClockRandomNormal>(nodes::NodeConstructorContext{});
    clock->setName("Pulse");
    // The raw pointer serves the time-driven registration and the command's target after ownership
    // has gone to the graph.
    parameters::FAudioParam* pulse = clock.get();
    graph.addTimeDrivenParameter(pulse);
    graph.addParameter(std::move(clock));

    ParameterCommand command;
    command.targetNode = pulse;
    command.parameterId = 6;
    command.value = 10.0f;  // above the maximum of 5
    graph.pushParameterCommand(command);
    EXPECT_NO_THROW(graph.applyParameterCommands());
    EXPECT_NO_THROW(graph.tickParameters(256));
    EngineLog::flushQueued();
    EXPECT_TRUE(
        log.anyContains("AudioGraph => a command of parameter [Pulse] failed and was dropped: class "
                        "std::invalid_argument: VAudioParameterRandom::setValue => min value (10)"));
}

}  // namespace graph_boundary_test

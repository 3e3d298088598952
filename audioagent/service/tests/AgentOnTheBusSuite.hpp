#pragma once

// One agent on a real bus for a whole test suite, beside a private sound server with speakers.
#include "AgentOnBusRig.hpp"
#include "kestrane/testing/PrivatePulseAudio.hpp"

#include <gtest/gtest.h>

namespace kestrane::audioagent::testrig {

class AgentOnTheBusSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sound = new testing::PrivatePulseAudio({"speakers"});
        rig = new AgentOnBusRig();
        client = rig->client.get();
    }

    static void TearDownTestSuite() {
        delete rig;
        delete sound;
    }

    static inline testing::PrivatePulseAudio* sound = nullptr;
    static inline AgentOnBusRig* rig = nullptr;
    static inline tools::BusClient* client = nullptr;
};

}  // namespace kestrane::audioagent::testrig

#pragma once

#include "kestrane/sdk/Kstr.hpp"
#include "kestrane/sdk/KstrLogger.hpp"
#include "kestrane/sdk/KstrModule.hpp"

#include <gtest/gtest.h>

// Every test runs against a freshly initialised engine interface, deinitialised at the end.
class KstrSession : public testing::Test {
protected:
    void SetUp() override {
        kestrane::sdk::KstrLogger::instance().setEnabled(false);
        ASSERT_EQ(kstrInit(), 0);
    }
    void TearDown() override { EXPECT_EQ(kstrDeinit(), 0); }

    // The engine behind the interface, for checks the interface does not offer.
    template <class Work>
    static void withEngine(Work&& work) {
        kestrane::sdk::KstrModule::instance().withEngine([&](kestrane::core::AudioEngine& engine) {
            work(engine);
            return 0;
        });
    }
};

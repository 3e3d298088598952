/*
 * Loads the agent's configuration from a map of environment variables and checks the optional
 * stream latency: it is absent when the variable is, taken as whole milliseconds from 20 to 500
 * with both ends included, and refused with one fixed message otherwise.
 */
#include "kestrane/audioagent/service/AudioAgentConfig.hpp"

#include <gtest/gtest.h>
#include <stdexcept>

namespace kestrane::audioagent {
namespace agent_stream_latency_setting_test {

TEST(AgentStreamLatencySetting, TakesWholeMillisecondsWithinItsLimitsAndNamesThemOtherwise) {
    EXPECT_FALSE(loadAudioAgentConfig({}).streamLatency);
    for (const auto& [text, expected] :
         std::vector<std::pair<std::string, int>>{{"20", 20}, {"40", 40}, {"500", 500}}) {
        const auto config = loadAudioAgentConfig({{"KESTRANE_STREAM_LATENCY_MS", text}});
        ASSERT_TRUE(config.streamLatency) << text;
        EXPECT_EQ(config.streamLatency->count(), expected);
    }
    // 19 and 501 lie just outside the two limits. "20ms" begins with a number in range, so a
    // parser that stopped at the first non-digit would take it.
    for (const std::string text : {"10", "19", "501", "-5", "20ms", "ten"}) {
        try {
            loadAudioAgentConfig({{"KESTRANE_STREAM_LATENCY_MS", text}});
            ADD_FAILURE() << text << " was taken";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "The stream latency must be 20 to 500 milliseconds") << text;
        }
    }
}

}  // namespace agent_stream_latency_setting_test
}  // namespace kestrane::audioagent

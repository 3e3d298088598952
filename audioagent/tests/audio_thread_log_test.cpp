#include "kestrane/audioagent/AudioThreadLog.hpp"
#include "kestrane/testing/Eventually.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

namespace kestrane::audioagent {
namespace audio_thread_log_test {

class CapturedLog {
public:
    CapturedLog() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(100)) {
        sink_->set_pattern("%v");
        spdlog::default_logger()->sinks().push_back(sink_);
    }
    ~CapturedLog() { spdlog::default_logger()->sinks().pop_back(); }
    std::vector<std::string> lines() {
        auto lines = sink_->last_formatted();
        for (auto& line : lines) {
            line.pop_back();  // the end of line
        }
        return lines;
    }

private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

TEST(AudioThreadLog, WritesOneLinePerIntervalAndCountsTheFailuresBetween) {
    CapturedLog captured;
    {
        AudioThreadLog log(std::chrono::milliseconds(200));
        EXPECT_TRUE(checkEngineResult(log, 0, "Stream", "Can't process"));
        for (int i = 0; i < 100; ++i) {
            EXPECT_FALSE(checkEngineResult(log, 5, "Stream", "Can't process"));
        }
        ASSERT_TRUE(testing::eventually([&] { return captured.lines().size() == 1; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        EXPECT_FALSE(checkEngineResult(log, 6, "Stream", "Can't process"));
    }  // the destructor writes what is still queued
    EXPECT_EQ(captured.lines(), (std::vector<std::string>{"[Stream] Can't process, errorCode=5",
                                                          "[Stream] 99 more failures were not logged",
                                                          "[Stream] Can't process, errorCode=6"}));
}

}  // namespace audio_thread_log_test
}  // namespace kestrane::audioagent

#include "kestrane/json/Json.hpp"
#include "kestrane/services/errors/BaseException.hpp"
#include "kestrane/services/errors/ReportUnhandledException.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <string>
#include <vector>

namespace kestrane::except {
namespace exceptions_test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The default logger's lines while the object lives (the crash reporter logs each event it takes).
class ErrorLines {
public:
    ErrorLines() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64)), previous_(spdlog::default_logger()) {
        sink_->set_pattern("%l|%v");
        spdlog::set_default_logger(std::make_shared<spdlog::logger>("errors", sink_));
    }
    ~ErrorLines() { spdlog::set_default_logger(previous_); }
    std::vector<std::string> lines() const { return sink_->last_formatted(); }

private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
    std::shared_ptr<spdlog::logger> previous_;
};

TEST(DesktopExceptions, MessagesNameTheirCodeAndLongOnesTheirClassAndPlace) {
    const MalformedMessageException malformed(ErrorCode::MalformedBusMessage, "no flag");
    EXPECT_EQ(malformed.exceptionName(), "MalformedMessageException");
    EXPECT_THAT(malformed.what(), StartsWith("kestrane::except::MalformedMessageException:"));
    EXPECT_THAT(malformed.what(), HasSubstr("exceptions_test.cpp:"));
    EXPECT_THAT(malformed.what(), ::testing::EndsWith(":MalformedBusMessage:no flag"));

    const ImageFileConversionException conversion(ErrorCode::ImageFileConversion, "bad image");
    EXPECT_STREQ(conversion.what(), "ImageFileConversion:bad image");
    EXPECT_EQ(conversion.exceptionName(), "ImageFileConversionException");

    const ControlApiException outside(static_cast<ErrorCode>(8), "text");
    EXPECT_THAT(outside.what(), ::testing::EndsWith("::text")) << "a code outside the table has no name";
    EXPECT_EQ(errorCodeName(static_cast<ErrorCode>(-1)), "");
}

struct Thrown {
    std::string name;
    std::function<void()> handler;
    std::string type;
    std::string value;
};

void PrintTo(const Thrown& thrown, std::ostream* out) { *out << thrown.name; }

class Reporting : public ::testing::TestWithParam<Thrown> {};

TEST_P(Reporting, OneErrorLineAndTheHandlerNeverEscapes) {
    const auto& thrown = GetParam();
    ErrorLines log;
    EXPECT_NO_THROW(reportUnhandledException("Ctx::processMessage(x)", thrown.handler));
    EXPECT_THAT(log.lines(), ElementsAre("warning|Crash-report event: " + thrown.type + ": " + thrown.value + "\n",
                                         "error|" + thrown.type + " - " + thrown.value + "\n"));
}

const auto malformed = MalformedMessageException(ErrorCode::MalformedBusMessage, "no flag");

INSTANTIATE_TEST_SUITE_P(
    EveryKindOfThrow, Reporting,
    ::testing::Values(Thrown{"DesktopException", [] { throw malformed; },
                             "[Ctx::processMessage(x)]: MalformedMessageException", malformed.what()},
                      Thrown{"JsonTypeError", [] { (void)nlohmann::json(5).get<std::string>(); },
                             "[Ctx::processMessage(x)]: Unhandled exception",
                             "[json.exception.type_error.302] type must be string, but is number"},
                      Thrown{"AnyOtherObject", [] { throw 42; }, "[Ctx::processMessage(x)]: Unhandled exception",
                             "Unknown exception of type 'int'"}),
    [](const auto& info) { return info.param.name; });

TEST(Reporting, AHandlerThatReturnsLeavesNoTrace) {
    ErrorLines log;
    bool ran = false;
    reportUnhandledException("Ctx", [&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(log.lines().empty());
}

}  // namespace exceptions_test
}  // namespace kestrane::except

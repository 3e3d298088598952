#include "kestrane/desktop/AppCommandDispatcher.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace kestrane {
namespace {

TEST(AppCommandDispatcher, OnlyRegisteredCommandsAreTakenAndTheLastRegistrationWins) {
    keybind::AppCommandDispatcher dispatcher;
    int first = 0;
    int second = 0;
    const auto bringToFront = static_cast<std::int32_t>(keybind::AppCommand::BringToFront);
    dispatcher.registerCommand(bringToFront, [&](const keybind::Action&) { return ++first > 0; });
    dispatcher.registerCommand(bringToFront, [&](const keybind::Action&) { return ++second > 0; });
    EXPECT_TRUE(dispatcher.dispatch({bringToFront, 0}));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    for (std::int32_t other = 0; other <= 9; ++other) {
        if (other != bringToFront) {
            EXPECT_FALSE(dispatcher.dispatch({other, 0})) << other;
        }
    }
    dispatcher.registerCommand(3, {});
    EXPECT_THROW(dispatcher.dispatch({3, 0}), std::bad_function_call);
}

}  // namespace
}  // namespace kestrane

/*
 * Checks which actions the dispatcher takes: its result is the handler's own answer, and false
 * when no handler is registered.
 */
#include "kestrane/services/keybinds/AppCommandDispatcher.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace kestrane::keybind {
namespace app_command_dispatcher_test {

Action actionOf(Command command) { return {Interaction::OnPress, command, nlohmann::json::object()}; }

TEST(AppCommandDispatcher, OnlyRegisteredCommandsAreTakenAndTheLastRegistrationHandles) {
    AppCommandDispatcher dispatcher;
    int first = 0;
    int second = 0;
    // Each handler counts its call and returns true in one expression, so the counters show which
    // registration ran.
    dispatcher.registerCommand(Command::BringToFront, [&](const Action&) { return ++first > 0; });
    dispatcher.registerCommand(Command::BringToFront, [&](const Action&) { return ++second > 0; });
    EXPECT_TRUE(dispatcher.dispatch(actionOf(Command::BringToFront)));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    // Casts 0 to 9 to Command and skips the registered one; the number is printed to identify a
    // failing value.
    for (std::int32_t other = 0; other <= 9; ++other) {
        if (other != static_cast<std::int32_t>(Command::BringToFront)) {
            EXPECT_FALSE(dispatcher.dispatch(actionOf(static_cast<Command>(other)))) << other;
        }
    }
}

TEST(AppCommandDispatcher, AHandlerThatDeclinesLeavesTheActionToTheCaller) {
    AppCommandDispatcher dispatcher;
    dispatcher.registerCommand(Command::PlaySound, [](const Action&) { return false; });
    EXPECT_FALSE(dispatcher.dispatch(actionOf(Command::PlaySound)));
}

TEST(AppCommandDispatcher, AnEmptyHandlerThrows) {
    AppCommandDispatcher dispatcher;
    // Registration accepts the empty function; the exception comes only when the command is
    // dispatched.
    dispatcher.registerCommand(Command::StopAllSounds, {});
    EXPECT_THROW(dispatcher.dispatch(actionOf(Command::StopAllSounds)), std::bad_function_call);
}

}  // namespace app_command_dispatcher_test
}  // namespace kestrane::keybind

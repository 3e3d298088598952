#include "ParameterDriver.hpp"

#include "kestrane/parameters/FAudioParamButton.hpp"
#include "kestrane/parameters/VAudioParamSettings.hpp"
#include "kestrane/parameters/VAudioParameterSetOnTrigger.hpp"

#include <gtest/gtest.h>

using namespace kestrane::core::parameters;
using Pushes = std::vector<float>;

namespace button_settings_parameters_test {

// The engine view with only a block size behind it.
class BlockSizeEngine : public kestrane::core::EngineServices {
public:
    std::filesystem::path getContentPath() const override { return {}; }
    // A reference must be returned and there is no queue to give, so a call ends the test run.
    kestrane::core::PendingSlotQueue& getSlotReleaseQueue() override { std::abort(); }
    void callExternalProcessor(float*, std::size_t, int) override {}
    std::size_t getBlockSize() const override { return blockSize; }
    void requestBlockSize(std::size_t frames) override { blockSize = frames; }
    std::string_view readPackageFile(std::string_view, std::uint64_t) override { return {}; }

    std::size_t blockSize = 256;
};

TEST(Button, TogglesInsideAndPushesOnceOutside) {
    FAudioParamButton button({});
    DrivenParameter driven(button);
    button.setParameter(2, 0.5f);
    button.setParameter(5, 0.5f);
    EXPECT_EQ(driven.commit(), (Pushes{1.0f}));
    // A second move inside flips the state from 1 back to 0.
    button.setParameter(2, 0.6f);
    EXPECT_EQ(driven.commit(), (Pushes{0.0f}));
    button.setParameter(2, 2.0f);
    EXPECT_EQ(driven.commit(), (Pushes{0.0f}));  // the first time outside: the current state's value
    button.setParameter(5, 3.0f);
    EXPECT_EQ(driven.commit(), (Pushes{}));
    EXPECT_EQ(button.setParameter(11, 1.0f), -1);
    EXPECT_EQ(button.getParameterId("style"), 12);
}

TEST(Button, ASetStateIsToggledBackInsideAndSentOnceOutside) {
    FAudioParamButton inside({});
    DrivenParameter insideDriven(inside);
    // All three inputs are set before a single commit, so the state set to 1 is toggled back and
    // only the 0 is pushed.
    inside.setParameter(9, 4.0f);
    inside.setParameter(2, 0.5f);
    inside.setParameter(8, 1.0f);
    EXPECT_EQ(insideDriven.commit(), (Pushes{0.0f}));

    FAudioParamButton outside({});
    DrivenParameter outsideDriven(outside);
    outside.setParameter(2, -1.0f);
    outside.setParameter(8, 1.0f);
    EXPECT_EQ(outsideDriven.commit(), (Pushes{1.0f}));
    // The one push outside has been used up, so a new state sends nothing.
    outside.setParameter(8, 0.0f);
    EXPECT_EQ(outsideDriven.commit(), (Pushes{}));
}

TEST(Settings, AsksTheEngineOnlyForASmallerBlock) {
    BlockSizeEngine engine;
    kestrane::core::nodes::NodeConstructorContext context;
    context.engine = &engine;
    VAudioParamSettings settings(context);
    DrivenParameter driven(settings);
    EXPECT_EQ(settings.setParameter(2, 128.0f), 2);
    EXPECT_EQ(engine.blockSize, 128u);
    // 512 is above the 128 already in use, so the engine keeps its block size.
    settings.setParameter(2, 512.0f);
    EXPECT_EQ(engine.blockSize, 128u);
    EXPECT_EQ(settings.getValueById(1), 0.0f);
    settings.setParameter(2, -5.0f);
    EXPECT_EQ(engine.blockSize, 128u);
    // A request for 10 leaves the engine at 32, while the negative one above changed nothing.
    settings.setParameter(2, 10.0f);
    EXPECT_EQ(engine.blockSize, 32u);
    EXPECT_EQ(driven.commit(), (Pushes{}));
    EXPECT_EQ(settings.setParameter(3, 1.0f), -1);

    // Without an engine the id is still accepted.
    VAudioParamSettings withoutEngine({});
    EXPECT_EQ(withoutEngine.setParameter(2, 64.0f), 2);
}

TEST(SetOnTrigger, PushesTheHeldValueOnlyWhenTriggered) {
    VAudioParameterSetOnTrigger setter({});
    DrivenParameter driven(setter);
    setter.setParameter(2, 0.7f);
    EXPECT_EQ(driven.commit(), (Pushes{}));
    setter.setParameter(3, 1.0f);
    EXPECT_EQ(driven.commit(), (Pushes{0.7f}));
    // Switching the trigger off stores the state but sends nothing.
    setter.setParameter(3, 0.0f);
    EXPECT_EQ(driven.commit(), (Pushes{}));
    EXPECT_EQ(setter.setParameter(1, 3.0f), 1);  // a base setting marks it changed too
    EXPECT_EQ(driven.commit(), (Pushes{0.7f}));
    // The input has no name to look up; only its id reaches it.
    EXPECT_EQ(setter.getParameterId("input"), -1);
}

}  // namespace button_settings_parameters_test

/*
 * Checks parameters that map, filter or select by their input: a linear range, a window that
 * passes a fixed number, range and area detectors that send on crossing, and a selector that sends
 * text. An input is set and then committed, and the pushes of that commit are compared; an empty
 * list means that nothing was sent. The detectors keep an inside or outside state between commits,
 * so the order of the inputs matters.
 */
#include "ParameterDriver.hpp"

#include "kestrane/parameters/FAudioParamInArea.hpp"
#include "kestrane/parameters/FAudioParamInRange.hpp"
#include "kestrane/parameters/FAudioParamRange.hpp"
#include "kestrane/parameters/FAudioParamSelector.hpp"
#include "kestrane/parameters/VAudioParamSelector.hpp"

#include <gtest/gtest.h>

using namespace kestrane::core::parameters;
using Pushes = std::vector<float>;

namespace range_selector_parameters_test {

// The numbers pushed while the input takes each value in turn, one commit per value.
std::vector<Pushes> pushesFor(FAudioParam& parameter, int inputId, const std::vector<float>& inputs) {
    // One driver serves the whole run, so state left by one input is seen by the next.
    DrivenParameter driven(parameter);
    std::vector<Pushes> pushes;
    for (float input : inputs) {
        parameter.setParameter(inputId, input);
        pushes.push_back(driven.commit());
    }
    return pushes;
}

TEST(RangeParameter, MapsLinearlyAndExtrapolates) {
    FAudioParamRange range({});
    range.setParameter(4, 20.0f);
    range.setParameter(5, 20000.0f);
    // The input range is 0 to 1 and the result is not limited to the output range: 2 gives 20 + 2
    // * 19980 = 39980, and -1 gives -19960.
    EXPECT_EQ(pushesFor(range, 1, {0.5f, 2.0f, -1.0f}), (std::vector<Pushes>{{10010.0f}, {39980.0f}, {-19960.0f}}));
    range.setParameter(3, 0.0f);
    // The input range is now empty, 0 to 0, which would divide by zero; an input above it gives
    // the upper output.
    EXPECT_EQ(pushesFor(range, 1, {0.3f}), (std::vector<Pushes>{{20000.0f}}));
    EXPECT_EQ(range.setParameter(6, 1.0f), -1);
    EXPECT_EQ(range.getParameterId("outMax"), 5);
    EXPECT_EQ(range.getParameterId("exposed"), -1);
}

TEST(SelectorParameter, SendsItsNumberOnlyInsideTheWindow) {
    FAudioParamSelector selector({});
    selector.setParameter(4, 9.0f);
    // Both ends belong to the window, and a second input inside sends again without leaving first.
    EXPECT_EQ(pushesFor(selector, 1, {1.0f, 1.0001f, 0.0f, -0.1f}), (std::vector<Pushes>{{9.0f}, {}, {9.0f}, {}}));
}

struct WindowCase {
    // Mode 1 sends on entering, 0 on leaving and 2 on both.
    int sendMode;
    // Repeats the in-number for further inputs inside, where otherwise only the crossing sends.
    bool sendAlways;
    std::vector<Pushes> expected;
};

class InRangeSending : public ::testing::TestWithParam<WindowCase> {};

TEST_P(InRangeSending, FollowsTheSendMode) {
    FAudioParamInRange inRange({});
    inRange.setParameter(4, static_cast<float>(GetParam().sendMode));
    inRange.setParameter(5, GetParam().sendAlways ? 1.0f : 0.0f);
    inRange.setParameter(6, 5.0f);
    inRange.setParameter(7, 0.0f);
    // The inputs enter, stay, leave and enter again. The state starts outside, so the first 0.5
    // counts as entering.
    EXPECT_EQ(pushesFor(inRange, 1, {0.5f, 0.7f, 2.0f, 0.6f}), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Modes, InRangeSending,
                         ::testing::Values(WindowCase{1, false, {{5.0f}, {}, {}, {5.0f}}},
                                           WindowCase{0, false, {{}, {}, {0.0f}, {}}},
                                           WindowCase{2, false, {{5.0f}, {}, {0.0f}, {5.0f}}},
                                           WindowCase{1, true, {{5.0f}, {5.0f}, {}, {5.0f}}},
                                           WindowCase{2, true, {{5.0f}, {5.0f}, {0.0f}, {5.0f}}}));

TEST(InRangeParameter, ChangingTheNumberTheStateReadsAsMovesTheState) {
    FAudioParamInRange inRange({});
    DrivenParameter driven(inRange);
    inRange.setParameter(1, 0.5f);
    EXPECT_EQ(driven.commit(), (Pushes{1.0f}));
    inRange.setParameter(6, 0.0f);  // the inside state read as 1 equalled the in-number: it becomes 0
    // The input has not moved, yet the changed state makes it send the new in-number.
    EXPECT_EQ(driven.commit(), (Pushes{0.0f}));

    FAudioParamInRange kept({});
    DrivenParameter keptDriven(kept);
    kept.setParameter(1, 0.5f);
    keptDriven.commit();
    kept.setParameter(6, 0.5f);  // 0.5 is not what the state reads as: the state stays inside
    EXPECT_EQ(keptDriven.commit(), (Pushes{}));
}

TEST(InAreaParameter, SendsOnCrossingAndKeepsTheOutputInEveryMode) {
    FAudioParamInArea area({});
    DrivenParameter driven(area);
    area.setParameter(8, 1.0f);
    area.setParameter(2, 0.5f);
    area.setParameter(5, 0.5f);
    EXPECT_EQ(driven.commit(), (Pushes{1.0f}));
    area.setParameter(5, 1.5f);
    EXPECT_EQ(driven.commit(), (Pushes{}));  // leaving is not sent in mode 1 ...
    area.setParameter(8, 2.0f);
    area.setParameter(9, 1.0f);
    // No border is crossed in this commit; sending always makes the held output visible.
    EXPECT_EQ(driven.commit(), (Pushes{0.0f}));  // ... but the output already holds the out-number
    EXPECT_EQ(area.getParameterId("value"), -1);
    EXPECT_EQ(area.setParameter(1, 1.0f), -1);
}

TEST(TextSelector, SendsTheItemItsValueSelects) {
    VAudioParamSelector selector({});
    DrivenParameter driven(selector);
    EXPECT_EQ(selector.setParameterString(107, "low|mid|high"), 107);
    EXPECT_EQ(selector.setParameterString(106, "Pitch"), 106);
    EXPECT_EQ(selector.getStringValue(106), "Pitch");
    // The fraction is cut off, not rounded: 1.9 selects item 1, "mid".
    selector.setParameter(1, 1.9f);
    driven.commit();
    EXPECT_EQ(driven.target.texts, (std::vector<std::pair<int, std::string>>{{7, "mid"}}));
    // Received texts pile up in the target, so the earlier one is removed before checking that
    // nothing new comes.
    driven.target.texts.clear();
    // Three items have indexes 0 to 2, so 3 selects nothing and no text is sent.
    selector.setParameter(1, 3.0f);
    driven.commit();
    EXPECT_TRUE(driven.target.texts.empty());
    EXPECT_EQ(selector.setParameterString(112, "x"), -1);
    EXPECT_EQ(selector.getValueById(104), 2.0f);
    EXPECT_EQ(selector.getParameterId("choices"), 107);
}

}  // namespace range_selector_parameters_test

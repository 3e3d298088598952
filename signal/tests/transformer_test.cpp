#include "kestrane/signal/Transformer.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace kestrane::signal;

namespace transformer_test {

constexpr float everywhere = 123456.0f;

// Both parameter sets: what setting a value stores and returns, read back through getParameter.
TEST(Transformer, SettingRulesAndResultsInBothNamespaces) {
    struct Case {
        unsigned index;
        float value;
        int result;
        float readBack;
    };
    const std::vector<Case> cases{
        {12, 55.0f, 0, 55.0f},
        {12, 30000.0f, 0, 22050.0f},
        {38, 100.7f, 0, 100.0f},
        {77, 200.0f, 0, 44100.0f / 221},
        {77, 0.01f, 0, 44100.0f / 441000},
        {102, 20.0f, 1, 15.0f},
        {102, -3.0f, 1, 0.0f},
        {101, 3.7f, 1, 3.0f},
        {88, 2600.0f, 0, 1.0f},
        {96, 1.0f, 0, 2.0f},
        {97, 7.0f, 0, 1.0f},
        {85, 0.0f, 0, 0.0f},
        {111, 0.5f, 0, 1.0f},
        {84, -1.0f, 0, 4294967295.0f},
        {106, 9.0f, 0, 5.0f},
        {48, 5.0f, 0, 0.0f},
        {140, 2.0f, 1, 1.0f},
        {80, 2.0f, 1, 1.0f},
    };
    for (const Case& c : cases) {
        LuTransRT::CTransformer trans;
        LuF0RT::CTransformer f0;
        EXPECT_EQ(trans.setParameter(c.index, c.value, everywhere), c.result) << c.index;
        EXPECT_EQ(f0.setParameter(c.index, c.value, everywhere), c.result) << c.index;
        EXPECT_FLOAT_EQ(trans.getParameter(c.index, 0.3f), c.readBack) << c.index;
        EXPECT_FLOAT_EQ(f0.getParameter(c.index, 0.3f), c.readBack) << c.index;
    }
}

TEST(Transformer, DefaultsOfTheSharedParameters) {
    LuTransRT::CTransformer trans;
    LuF0RT::CTransformer f0;
    struct Case {
        unsigned index;
        float position;
        float value;
    };
    for (const Case& c : std::vector<Case>{
             {0, 0.5f, 1},         {1, 0.5f, 11},    {12, 0.5f, 40},      {14, 0.0f, 1000}, {25, 0.5f, 0.000005f},
             {38, 0.5f, 1025},     {11, 0.1f, 3.3f}, {11, 0.325f, 5.15f}, {29, 0.2f, 3},    {30, 1.0f, 1.4f},
             {30, 4.0f, 1.4f},     {31, 1.0f, 3},    {47, 29.0f, 0},      {63, 0.05f, 0},   {63, 0.5f, -40},
             {77, 0, 86.1328125f}, {88, 0, 2600},    {100, 0, 4},         {102, 0, 11},     {109, 0, 1},
             {112, 0, 1},          {106, 0, 4}}) {
        EXPECT_FLOAT_EQ(trans.getParameter(c.index, c.position), c.value) << c.index << " at " << c.position;
        EXPECT_FLOAT_EQ(f0.getParameter(c.index, c.position), c.value) << c.index << " at " << c.position;
    }
    EXPECT_TRUE(trans.envelope(11).untouched());
    EXPECT_TRUE(trans.envelope(30).untouched());
    EXPECT_FALSE(trans.envelope(63).untouched());
    EXPECT_EQ(trans.envelope(47).form(), envelope::valueTable);
    EXPECT_EQ(trans.envelope(47).tableCount(), 30);
}

TEST(Transformer, ThePitchRuntimeHasMoreParameters) {
    LuTransRT::CTransformer trans;
    LuF0RT::CTransformer f0;
    for (const unsigned index : {99u, 113u, 128u, 135u}) {
        EXPECT_EQ(trans.setParameter(index, 0.5f, everywhere), 1) << index;
        EXPECT_EQ(trans.getParameter(index, 0), 1.0f);
    }
    EXPECT_EQ(trans.getParameter(53, 0.5f), 0.0f);  // left unconfigured here
    EXPECT_EQ(f0.getParameter(114, 0), 440.0f);
    EXPECT_EQ(f0.getParameter(115, 0), 1.3333334f);
    struct Case {
        unsigned index;
        float value;
        float readBack;
    };
    for (const Case& c : std::vector<Case>{{113, 5, 12},
                                           {113, 3000, 2400},
                                           {114, 300, 400},
                                           {99, 0.5f, 1},
                                           {128, 0.5f, 1},
                                           {128, -1, 0},
                                           {99, 1e-9f, 1},
                                           {123, -4, 0},
                                           {123, 7.9f, 7}}) {
        LuF0RT::CTransformer fresh;
        EXPECT_EQ(fresh.setParameter(c.index, c.value, everywhere), 0) << c.index;
        EXPECT_FLOAT_EQ(fresh.getParameter(c.index, 0), c.readBack) << c.index;
    }
    EXPECT_FLOAT_EQ(f0.getParameter(58, 7.0f / 12), 24.7133f);
    EXPECT_FLOAT_EQ(f0.getParameter(58, 5.0f / 24), (13.5755f + 0.00391669f) / 2);
    EXPECT_EQ(f0.getParameter(48, 0.5f), 0.0f);
    EXPECT_EQ(f0.getParameter(50, 0.5f), 0.0f);
    EXPECT_EQ(f0.getParameter(53, 0.5f), 0.0f);
    EXPECT_EQ(f0.getParameter(56, 0.5f), 1.0f);
    EXPECT_EQ(f0.getParameter(71, 0.5f), 300.0f);
    EXPECT_EQ(f0.setParameter(136, 1, 0), 1);
    EXPECT_EQ(f0.getParameter(136, 0), 1.0f);
}

TEST(Transformer, TimeModesChooseTheEnvelopePosition) {
    LuTransRT::CTransformer staticMode;
    staticMode.setTimeMode(timeMode::staticPosition);
    staticMode.setParameter(4, 600, 0.7f);
    EXPECT_EQ(staticMode.getParameter(4, 0.0f), 600.0f);
    EXPECT_EQ(staticMode.envelope(4).evaluate(1.0), 200.0f);

    LuTransRT::CTransformer timed;
    timed.setTimeMode(timeMode::timed);
    timed.setDuration(2.0);
    timed.setParameter(2, 1000, 1.0f);  // position 0.5
    EXPECT_FLOAT_EQ(timed.envelope(2).evaluate(0.5), 1000.0f);
    EXPECT_FLOAT_EQ(timed.getParameter(2, 1.0f), 1000.0f);
    EXPECT_FLOAT_EQ(timed.getParameter(2, 1.5f), (1000.0f + 22050.0f) / 2);
    timed.setParameter(12, 55, everywhere);  // the no-position marker passes through
    EXPECT_FLOAT_EQ(timed.getParameter(12, 0.4f), 55.0f);
    // Index 11 takes its position from the time as it stands (a pitch axis, not a time).
    timed.setParameter(11, 10, 0.3f);
    EXPECT_FLOAT_EQ(timed.envelope(11).evaluate(double(0.3f)), 10.0f);
}

}  // namespace transformer_test

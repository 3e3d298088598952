// Each filter, equaliser, dynamics, gain and noise-suppression node loads from a JSON voice under its
// registered name, and every attribute the voice format documents for it reaches the setting of that name.
#include "NodeLoadingCheck.hpp"

namespace {

class FilterNodeLoading : public testing::TestWithParam<const char*> {};

TEST_P(FilterNodeLoading, BuildsTheTypeAndAppliesEveryAttribute) { expectLoadsWithEveryAttribute(GetParam()); }

// Values inside each setting's range, away from its default, so that a value that did not arrive shows.
INSTANTIATE_TEST_SUITE_P(
    Nodes, FilterNodeLoading,
    testing::Values(
        R"({"type": "FAudioNodeBiquad", "attributes": {"frequency": 800, "gain": -6, "bandwidth": 300, "type": 5}})",
        R"({"type": "FAudioNodeBiquadNew", "attributes": {"frequency": 900, "q": 2, "gain": 4, "lowshelf": 1}})",
        R"({"type": "VAudioNodeBiquad", "attributes": {"frequency": 700, "gain": 3, "q": 1.5, "type": 8, "mono": 0}})"));

}  // namespace

/*
 * Checks that lookup by name returns the earliest parameter of that name, notices renames and
 * follows removals after a rebuild. The fixture owns the parameters in a list that is also passed
 * to each find.
 */
#include "kestrane/graph/ParameterNameIndex.hpp"

#include <gtest/gtest.h>

namespace parameter_name_index_test {

using kestrane::core::ParameterNameIndex;
using kestrane::core::parameters::FAudioParam;

class NameIndex : public testing::Test {
protected:
    // Stores the parameter in the list before announcing it to the index, and returns a pointer
    // that the list keeps owning.
    FAudioParam* add(const std::string& name) {
        parameters.push_back(std::make_unique<FAudioParam>());
        parameters.back()->setName(name);
        index.added(parameters.back().get());
        return parameters.back().get();
    }

    ParameterNameIndex::ParameterList parameters;
    ParameterNameIndex index;
};

TEST_F(NameIndex, FindsTheFirstOfAName) {
    FAudioParam* first = add("a");
    add("b");
    add("a");
    EXPECT_EQ(index.find("a", parameters), first);
    EXPECT_EQ(index.find("b", parameters), parameters[1].get());
    EXPECT_EQ(index.find("c", parameters), nullptr);
}

TEST_F(NameIndex, RenamedParametersAreFoundByTheirNewName) {
    FAudioParam* renamed = add("old");
    // The index is not told about the rename; find has to notice it by itself.
    renamed->setName("new");
    EXPECT_EQ(index.find("new", parameters), renamed);
    EXPECT_EQ(index.find("old", parameters), nullptr);
}

TEST_F(NameIndex, RebuildFollowsRemovals) {
    add("a");
    FAudioParam* second = add("a");
    parameters.erase(parameters.begin());
    // The erase destroyed a parameter the index had been given, so it is rebuilt before the next
    // lookup.
    index.rebuild(parameters);
    EXPECT_EQ(index.find("a", parameters), second);
}

}  // namespace parameter_name_index_test

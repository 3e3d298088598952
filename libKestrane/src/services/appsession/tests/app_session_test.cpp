#include "kestrane/services/appsession/AppSession.hpp"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

TEST(AppSession, StartsEmptyAndKeepsTheLatestValues) {
    auto& session = AppSession::instance();
    EXPECT_EQ(session.userId(), "");
    EXPECT_TRUE(session.devicesInfo().is_null());
    session.setUserId("user-1");
    session.setUserId("user-1");
    EXPECT_EQ(session.userId(), "user-1");
    session.setUserId("user-2");
    EXPECT_EQ(session.userId(), "user-2");
    session.setDevicesInfo({{"inputs", {"a", "b"}}});
    session.setDevicesInfo({{"outputs", {"c"}}});
    EXPECT_EQ(session.devicesInfo(), nlohmann::json({{"outputs", {"c"}}}));
    EXPECT_EQ(&session, &AppSession::instance());
}

}  // namespace
}  // namespace kestrane

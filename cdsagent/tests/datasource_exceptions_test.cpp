// The failure classes of the content service client: what a handler of one class catches.
#include "kestrane/cdsagent/common/JsonExceptions.hpp"
#include "kestrane/cdsagent/domain/DatasourceExceptions.hpp"

#include <gtest/gtest.h>

#include <type_traits>

namespace kestrane::cdsa {
namespace datasource_exceptions_test {

namespace datasources = domain::datasources;
namespace assets = datasources::assets;
namespace resources = datasources::resources;

template <typename Caught, typename Thrown>
bool catches() {
    try {
        throw Thrown("failure text");
    } catch (const Caught& caught) {
        return std::string(caught.what()) == "failure text";
    } catch (...) {
        return false;
    }
}

TEST(DatasourceExceptions, AssetFailuresByStatusAndCase) {
    EXPECT_TRUE((catches<assets::CannotGetAssetException, assets::UnauthorizedPartnerException>()));
    EXPECT_TRUE((catches<assets::CannotGetAssetException, assets::ForbiddenException>()));
    EXPECT_TRUE((catches<assets::CannotGetAssetException, assets::CannotFindException>()));
    EXPECT_FALSE((catches<assets::CannotGetAssetException, assets::CannotQueryAPIException>()));
    EXPECT_TRUE((catches<assets::AssetDatasourceException, assets::CannotQueryAPIException>()));
    EXPECT_FALSE((catches<assets::AssetDatasourceException, resources::CannotFindResourceException>()));
}

TEST(DatasourceExceptions, ResourceFailuresByStatusAndCase) {
    using NotFound = common::HTTPException<404, resources::CannotGetResourceException>;
    EXPECT_TRUE((catches<NotFound, resources::CannotFindResourceException>()));
    EXPECT_FALSE((catches<NotFound, resources::ForbiddenException>()));
    EXPECT_FALSE((catches<common::HTTPException<404, assets::CannotGetAssetException>,
                          resources::CannotFindResourceException>()));
    EXPECT_TRUE((catches<resources::FormatException, resources::JsonIncorrectFormat>()));
    EXPECT_TRUE((catches<resources::ResourceDatasourceException, resources::JsonIncorrectFormat>()));
    EXPECT_FALSE((catches<resources::CannotGetResourceException, resources::JsonIncorrectFormat>()));
    EXPECT_TRUE((catches<resources::CannotGetResourceException, resources::UnprocessableEntityException>()));
    EXPECT_TRUE((catches<datasources::Exception, datasources::CredentialsUnauthorizedException>()));
    EXPECT_FALSE((catches<resources::ResourceDatasourceException, datasources::CredentialsUnauthorizedException>()));
}

TEST(DatasourceExceptions, JsonFailuresAreAFamilyApart) {
    EXPECT_FALSE((catches<datasources::Exception, common::InvalidFormatException>()));
    EXPECT_TRUE((catches<common::JsonException, common::InvalidFormatException>()));
    const resources::BadRequestException empty("");
    EXPECT_STREQ(empty.what(), "");
    const resources::BadRequestException original("bad request");
    const auto copy = original;
    EXPECT_STREQ(copy.what(), "bad request");
}

}  // namespace datasource_exceptions_test
}  // namespace kestrane::cdsa

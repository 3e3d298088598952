/*
 * Carries the failures of asset and resource requests as a tree of exception types that add no
 * data to the base's text. Two branches, one per datasource, hang off a common root, and the
 * credential failures sit directly under that root. A handler for one datasource's base therefore
 * misses credential failures, which need a handler of their own or one for the root. Where
 * handlers for a base and a derived type stand together, the derived one must come first.
 */
#pragma once

#include "kestrane/cdsagent/common/HTTPException.hpp"

#include <exception>
#include <string>
#include <string_view>

// How the content service client reports failures: one class per datasource, HTTP status and case, so
// that a caller can catch a whole datasource, one status or one case.
namespace kestrane::cdsa::domain::datasources {

// Derives from std::exception and not std::runtime_error, so a handler for the latter, which does
// catch a DatabaseException, passes these by.
class Exception : public std::exception {
public:
    explicit Exception(std::string_view message) : message_(message) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    // An owned copy, because the constructor's view may end before the exception is caught; the
    // pointer from what() lasts as long as this object.
    std::string message_;
};

struct CredentialsAreMissingException : Exception {
    using Exception::Exception;
};

// The service refused the request's access token.
struct CredentialsUnauthorizedException : Exception {
    using Exception::Exception;
};

namespace assets {

struct AssetDatasourceException : Exception {
    using Exception::Exception;
};
struct CannotGetAssetException : AssetDatasourceException {
    using AssetDatasourceException::AssetDatasourceException;
};
// Shares only its name with the class in resources: the two are separate types, and a handler for
// one does not catch the other.
class UnauthorizedPartnerException : public common::HTTPException<401, CannotGetAssetException> {
public:
    using HTTPException::HTTPException;
};
class ForbiddenException : public common::HTTPException<403, CannotGetAssetException> {
public:
    using HTTPException::HTTPException;
};
class CannotFindException : public common::HTTPException<404, CannotGetAssetException> {
public:
    using HTTPException::HTTPException;
};
// A sibling of CannotGetAssetException, so catching that one does not cover it;
// AssetDatasourceException covers both.
struct CannotQueryAPIException : AssetDatasourceException {
    using AssetDatasourceException::AssetDatasourceException;
};

}  // namespace assets

namespace resources {

struct ResourceDatasourceException : Exception {
    using Exception::Exception;
};
struct CannotGetResourceException : ResourceDatasourceException {
    using ResourceDatasourceException::ResourceDatasourceException;
};
class BadRequestException : public common::HTTPException<400, CannotGetResourceException> {
public:
    using HTTPException::HTTPException;
};
class UnauthorizedPartnerException : public common::HTTPException<401, CannotGetResourceException> {
public:
    using HTTPException::HTTPException;
};
class ForbiddenException : public common::HTTPException<403, CannotGetResourceException> {
public:
    using HTTPException::HTTPException;
};
class CannotFindResourceException : public common::HTTPException<404, CannotGetResourceException> {
public:
    using HTTPException::HTTPException;
};
class UnprocessableEntityException : public common::HTTPException<422, CannotGetResourceException> {
public:
    using HTTPException::HTTPException;
};
class InternalServerErrorException : public common::HTTPException<500, CannotGetResourceException> {
public:
    using HTTPException::HTTPException;
};
struct CannotQueryAPIException : ResourceDatasourceException {
    using ResourceDatasourceException::ResourceDatasourceException;
};
struct FormatException : ResourceDatasourceException {
    using ResourceDatasourceException::ResourceDatasourceException;
};
// Also caught as FormatException, but not as CannotGetResourceException, which is a separate
// branch.
struct JsonIncorrectFormat : FormatException {
    using FormatException::FormatException;
};
struct UnknownException : ResourceDatasourceException {
    using ResourceDatasourceException::ResourceDatasourceException;
};

}  // namespace resources

}  // namespace kestrane::cdsa::domain::datasources

#include "kestrane/services/errors/BaseException.hpp"

#include <fmt/format.h>

namespace kestrane::except {

BaseException::BaseException(std::string_view qualifiedName, std::string_view file, int line, ErrorCode code,
                             std::string_view message)
    : code_(code), message_(fmt::format("{}:{}:{}:{}:{}", qualifiedName, file, line, errorCodeName(code), message)) {}

BaseException::BaseException(ErrorCode code, std::string_view message)
    : code_(code), message_(fmt::format("{}:{}", errorCodeName(code), message)) {}

}  // namespace kestrane::except

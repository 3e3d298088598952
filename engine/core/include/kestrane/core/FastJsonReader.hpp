#pragma once

#include "kestrane/json/Json.hpp"

#include <cstddef>
#include <memory>
#include <string_view>

namespace kestrane::core {

// Reads JSON text with simdjson, several times faster than nlohmann::json::parse, into the value parse
// would give: non-negative integers unsigned, a repeated key keeping its last value. Its buffers are
// kept between texts. Not thread-safe: one reader per thread.
class FastJsonReader {
public:
    enum class Outcome {
        parsed,
        // Arrays and objects nest deeper than the reader's limit.
        tooDeep,
        // Invalid JSON, or JSON simdjson does not take though the standard allows it (integers beyond
        // 64 bits, numbers out of double range, a byte order mark): the complete parser decides.
        refused,
    };

    FastJsonReader(std::size_t capacity, std::size_t maxDepth);
    ~FastJsonReader();
    FastJsonReader(FastJsonReader&&) noexcept;
    FastJsonReader& operator=(FastJsonReader&&) noexcept;

    // Leaves `out` untouched unless the outcome is parsed. Throws std::bad_alloc when the text is
    // beyond any buffer the reader can get.
    Outcome read(std::string_view text, nlohmann::json& out);

private:
    struct Parser;
    std::unique_ptr<Parser> parser_;
};

}  // namespace kestrane::core

/*
 * Parses JSON through a callback that stops at the first container beyond the depth bound, before
 * deeper values are built.
 */
#include "kestrane/json/BoundedJson.hpp"

#include <string>

namespace kestrane::json {

NestingTooDeep::NestingTooDeep()
    : std::length_error("message nests deeper than " + std::to_string(kMaxNestingDepth) + " levels") {}

nlohmann::json::parser_callback_t nestingGuard() {
    // The callback sees the number of enclosing containers when a new one starts.
    return [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        // Depth counts from 0: the 64th nested container arrives with depth 63 and passes, the
        // 65th with 64 and throws.
        if ((event == nlohmann::json::parse_event_t::object_start ||
             event == nlohmann::json::parse_event_t::array_start) &&
            static_cast<std::size_t>(depth) >= kMaxNestingDepth)
            throw NestingTooDeep();
        return true;
    };
}

nlohmann::json parseBounded(std::string_view text, ParseOptions options) {
    return nlohmann::json::parse(text.begin(), text.end(), nestingGuard(), options.allowExceptions,
                                 options.ignoreComments);
}

}  // namespace kestrane::json

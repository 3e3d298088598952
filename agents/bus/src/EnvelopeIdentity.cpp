/*
 * Finds the top-level type and id of a JSON text through parser callbacks, without building a
 * value. key() points wanted at the text to fill, string() fills it, and each value or opening
 * bracket clears it again. Parsing ends once both texts are filled, on a syntax error or past the
 * depth limit.
 */
#include "EnvelopeIdentity.hpp"

#include "kestrane/bus/BusNames.hpp"
#include "kestrane/bus/MessageFrames.hpp"

namespace kestrane::agents::bus {

namespace {

// Keeps only what it was asked for; returning false ends the parse.
struct TypeAndIdReader {
    using number_integer_t = nlohmann::json::number_integer_t;
    using number_unsigned_t = nlohmann::json::number_unsigned_t;
    using number_float_t = nlohmann::json::number_float_t;
    using string_t = nlohmann::json::string_t;
    using binary_t = nlohmann::json::binary_t;

    std::size_t depth = 0;
    std::string* wanted = nullptr;
    std::string type;
    std::string id;

    bool value() {
        wanted = nullptr;
        return true;
    }
    bool null() { return value(); }
    bool boolean(bool) { return value(); }
    bool number_integer(number_integer_t) { return value(); }
    bool number_unsigned(number_unsigned_t) { return value(); }
    bool number_float(number_float_t, const string_t&) { return value(); }
    bool binary(binary_t&) { return value(); }
    bool string(string_t& text) {
        if (wanted != nullptr)
            *wanted = text;
        value();
        // False once both are filled, so the rest of the text is not even checked for syntax.
        return type.empty() || id.empty();
    }
    bool key(string_t& name) {
        // Depth is 1 directly inside the outermost object: in {"a":{"id":"x"},"id":"y"} the inner
        // id sits at depth 2 and is passed over, giving y.
        wanted = depth != 1 ? nullptr : name == names::kType ? &type : name == names::kId ? &id : nullptr;
        return true;
    }
    bool start_object(std::size_t) { return open(); }
    bool start_array(std::size_t) { return open(); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    bool open() {
        wanted = nullptr;
        return ++depth <= kMaxEnvelopeDepth;
    }
    bool close() {
        --depth;
        return true;
    }
};

}  // namespace

std::pair<std::string, std::string> topLevelTypeAndId(std::string_view text) {
    TypeAndIdReader reader;
    // The result is ignored because a deliberate early stop also returns false.
    nlohmann::json::sax_parse(text.begin(), text.end(), &reader);
    if (reader.type.empty() || reader.id.empty())
        return {};
    return {std::move(reader.type), std::move(reader.id)};
}

}  // namespace kestrane::agents::bus

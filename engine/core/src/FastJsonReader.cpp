/*
 * Parses JSON with simdjson and copies the result into an nlohmann::json tree. A reader keeps one
 * parser and its buffers for repeated reads, so two threads must not read through the same reader
 * at once. Malformed text and excessive nesting come back as outcomes, while running out of memory
 * or capacity throws std::bad_alloc.
 */
#include "kestrane/core/FastJsonReader.hpp"

#include <simdjson.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>

namespace kestrane::core {

namespace {

// Recursion is bounded by the parser's depth limit.
nlohmann::json toJson(simdjson::dom::element element) {
    using Type = simdjson::dom::element_type;
    switch (element.type()) {
        case Type::OBJECT: {
            nlohmann::json object = nlohmann::json::object();
            // Works on the underlying map directly, because the ordered insertion below needs its
            // iterators and hints.
            auto& members = object.get_ref<nlohmann::json::object_t&>();
            const simdjson::dom::object fields = element.get_object().value_unsafe();
            for (const simdjson::dom::key_value_pair field : fields) {
                // Writers usually put members in key order, so each usually goes last: placing it there
                // spares the search.
                if (members.empty() || std::string_view(members.rbegin()->first) < field.key) {
                    members.emplace_hint(members.end(), field.key, toJson(field.value));
                } else {
                    // Reached for a key out of order or repeated; the last duplicate wins. For
                    // keys a, c, b, c the first two are appended, b is searched into place and the
                    // second c replaces the first.
                    members.insert_or_assign(std::string(field.key), toJson(field.value));
                }
            }
            return object;
        }
        case Type::ARRAY: {
            nlohmann::json array = nlohmann::json::array();
            const simdjson::dom::array items = element.get_array().value_unsafe();
            for (const simdjson::dom::element item : items)
                array.push_back(toJson(item));
            return array;
        }
        case Type::INT64: {
            const std::int64_t value = element.get_int64().value_unsafe();
            // Non-negative integers are stored as unsigned, as nlohmann's own parser does, so type
            // checks such as is_number_unsigned give the same answer: 5 becomes unsigned, -5 stays
            // signed.
            return value >= 0 ? nlohmann::json(static_cast<std::uint64_t>(value)) : nlohmann::json(value);
        }
        case Type::UINT64: return element.get_uint64().value_unsafe();
        case Type::DOUBLE: return element.get_double().value_unsafe();
        case Type::STRING: return std::string(element.get_string().value_unsafe());
        case Type::BOOL: return element.get_bool().value_unsafe();
        case Type::NULL_VALUE: break;
    }
    return nullptr;
}

}  // namespace

struct FastJsonReader::Parser {
    simdjson::dom::parser dom;
};

FastJsonReader::FastJsonReader(std::size_t capacity, std::size_t maxDepth) : parser_(std::make_unique<Parser>()) {
    if (parser_->dom.allocate(std::max<std::size_t>(capacity, 1), maxDepth) != simdjson::SUCCESS)
        throw std::bad_alloc();
}

// Defaulted here, where Parser is complete. A moved-from reader has no parser and must be assigned
// a new one before it reads again.
FastJsonReader::~FastJsonReader() = default;
FastJsonReader::FastJsonReader(FastJsonReader&&) noexcept = default;
FastJsonReader& FastJsonReader::operator=(FastJsonReader&&) noexcept = default;

FastJsonReader::Outcome FastJsonReader::read(std::string_view text, nlohmann::json& out) {
    // An empty text may come without a buffer, which simdjson must not be handed.
    if (text.empty())
        return Outcome::refused;
    simdjson::dom::element root;
    // The final argument lets simdjson copy the text into a padded buffer, since it reads past the
    // end and a string_view promises no spare bytes.
    const simdjson::error_code error = parser_->dom.parse(text.data(), text.size(), true).get(root);
    if (error == simdjson::MEMALLOC || error == simdjson::CAPACITY)
        throw std::bad_alloc();
    if (error == simdjson::DEPTH_ERROR)
        return Outcome::tooDeep;
    if (error != simdjson::SUCCESS)
        return Outcome::refused;
    // Reached after a successful parse, so a refused text leaves out untouched. The copy owns its
    // strings and outlives the next parse, which reuses the parser's memory.
    out = toJson(root);
    return Outcome::parsed;
}

}  // namespace kestrane::core

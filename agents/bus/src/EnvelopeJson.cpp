#include "EnvelopeJson.hpp"

#include "kestrane/bus/MessageFrames.hpp"

#include <fmt/format.h>
#include <simdjson.h>

#include <cstdint>

namespace kestrane::agents::bus {

namespace {
// Texts up to this size are read by one parser per thread, kept between messages; a larger one gets
// a parser of its own, so that one big message does not pin its buffers for the thread's life.
constexpr std::size_t kReusedParserCapacity = 64 * 1024;

[[noreturn]] void refuseNesting()
{
    throw MessageFormatError("nesting too deep", fmt::format("Bus message envelope nests deeper than {} levels", kMaxEnvelopeDepth));
}

// Counts the nesting of arrays and objects without parsing, for the fallback parser, which would
// otherwise build a value as deep as the text. Brackets inside strings do not count.
bool nestsDeeperThan(std::string_view text, std::size_t limit)
{
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char character = text[index];
        if (inString) {
            if (character == '\\') {
                ++index;
            } else if (character == '"') {
                inString = false;
            }
        } else if (character == '"') {
            inString = true;
        } else if (character == '[' || character == '{') {
            if (++depth > limit) return true;
        } else if ((character == ']' || character == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

// Recursion is bounded by the parser's depth limit. Non-negative integers become unsigned and a
// repeated key keeps its last value, as nlohmann::json::parse has it.
nlohmann::json toJson(simdjson::dom::element element)
{
    using Type = simdjson::dom::element_type;
    switch (element.type()) {
    case Type::OBJECT: {
        nlohmann::json object = nlohmann::json::object();
        auto& members = object.get_ref<nlohmann::json::object_t&>();
        const simdjson::dom::object fields = element.get_object().value_unsafe();
        for (const simdjson::dom::key_value_pair field : fields) {
            // Senders write members in key order, so each usually goes last: placing it there spares
            // the search.
            if (members.empty() || std::string_view(members.rbegin()->first) < field.key) {
                members.emplace_hint(members.end(), field.key, toJson(field.value));
            } else {
                members.insert_or_assign(std::string(field.key), toJson(field.value));
            }
        }
        return object;
    }
    case Type::ARRAY: {
        nlohmann::json array = nlohmann::json::array();
        const simdjson::dom::array items = element.get_array().value_unsafe();
        for (const simdjson::dom::element item : items) array.push_back(toJson(item));
        return array;
    }
    case Type::INT64: {
        const std::int64_t value = element.get_int64().value_unsafe();
        return value >= 0 ? nlohmann::json(static_cast<std::uint64_t>(value)) : nlohmann::json(value);
    }
    case Type::UINT64:
        return element.get_uint64().value_unsafe();
    case Type::DOUBLE:
        return element.get_double().value_unsafe();
    case Type::STRING:
        return std::string(element.get_string().value_unsafe());
    case Type::BOOL:
        return element.get_bool().value_unsafe();
    case Type::NULL_VALUE:
        break;
    }
    return nullptr;
}

// Bytes a JSON text may hold as they are, without escaping or checking them as UTF-8.
bool isPlainText(std::string_view text)
{
    // No early exit: the loop then runs on vectors, and envelope strings are short.
    bool plain = true;
    for (const char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        plain &= byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\';
    }
    return plain;
}

// Writes what dump() writes, into the caller's text: the library's serializer escapes each string
// byte by byte through a UTF-8 decoder, and strings are most of an envelope, so plain ones are
// copied as they are and only the rest goes through it.
class EnvelopeWriter {
public:
    explicit EnvelopeWriter(std::string& out) : out_(out), serializer_(nlohmann::detail::output_adapter<char>(out), ' ') {}

    void write(const nlohmann::json& value)
    {
        if (value.is_object()) {
            out_ += '{';
            const char* separator = "";
            for (const auto& [key, member] : value.get_ref<const nlohmann::json::object_t&>()) {
                out_ += separator;
                separator = ",";
                writeString(key);
                out_ += ':';
                write(member);
            }
            out_ += '}';
        } else if (value.is_array()) {
            out_ += '[';
            const char* separator = "";
            for (const nlohmann::json& item : value.get_ref<const nlohmann::json::array_t&>()) {
                out_ += separator;
                separator = ",";
                write(item);
            }
            out_ += ']';
        } else if (value.is_string()) {
            writeString(value.get_ref<const std::string&>());
        } else {
            serializer_.dump(value, false, false, 0);
        }
    }

private:
    void writeString(const std::string& text)
    {
        if (!isPlainText(text)) {
            serializer_.dump(nlohmann::json(text), false, false, 0);
            return;
        }
        out_ += '"';
        out_ += text;
        out_ += '"';
    }

    std::string& out_;
    nlohmann::detail::serializer<nlohmann::json> serializer_;
};

simdjson::dom::parser makeParser(std::size_t capacity)
{
    simdjson::dom::parser parser;
    if (parser.allocate(capacity, kMaxEnvelopeDepth) != simdjson::SUCCESS) throw std::bad_alloc();
    return parser;
}

std::optional<nlohmann::json> readWith(simdjson::dom::parser& parser, std::string_view text)
{
    simdjson::dom::element root;
    const simdjson::error_code error = parser.parse(text.data(), text.size(), true).get(root);
    if (error == simdjson::SUCCESS) return toJson(root);
    if (error == simdjson::DEPTH_ERROR) refuseNesting();
    // The fast parser refuses a few texts the standard allows (integers beyond 64 bits, numbers out
    // of double range, a byte order mark): the complete parser decides those.
    if (nestsDeeperThan(text, kMaxEnvelopeDepth)) refuseNesting();
    nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}
} // namespace

std::optional<nlohmann::json> readEnvelopeJson(std::string_view text)
{
    // An empty frame may come without a buffer, which the fast parser must not be handed.
    if (text.empty()) return std::nullopt;
    if (text.size() > kReusedParserCapacity) {
        simdjson::dom::parser parser = makeParser(text.size());
        return readWith(parser, text);
    }
    thread_local simdjson::dom::parser parser = makeParser(kReusedParserCapacity);
    return readWith(parser, text);
}

void writeEnvelopeJson(const nlohmann::json& payload, std::string& out) { EnvelopeWriter(out).write(payload); }

} // namespace kestrane::agents::bus

#include "EnvelopeJson.hpp"

#include "kestrane/bus/MessageFrames.hpp"

#include "kestrane/core/FastJsonReader.hpp"

#include <fmt/format.h>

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

std::optional<nlohmann::json> readWith(kestrane::core::FastJsonReader& reader, std::string_view text)
{
    nlohmann::json value;
    switch (reader.read(text, value)) {
    case kestrane::core::FastJsonReader::Outcome::parsed:
        return value;
    case kestrane::core::FastJsonReader::Outcome::tooDeep:
        refuseNesting();
    case kestrane::core::FastJsonReader::Outcome::refused:
        break;
    }
    // The fast reader refuses a few texts the standard allows: the complete parser decides those.
    if (nestsDeeperThan(text, kMaxEnvelopeDepth)) refuseNesting();
    value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}
} // namespace

std::optional<nlohmann::json> readEnvelopeJson(std::string_view text)
{
    // An empty frame may come without a buffer, which the fast parser must not be handed.
    if (text.empty()) return std::nullopt;
    if (text.size() > kReusedParserCapacity) {
        kestrane::core::FastJsonReader reader(text.size(), kMaxEnvelopeDepth);
        return readWith(reader, text);
    }
    thread_local kestrane::core::FastJsonReader reader(kReusedParserCapacity, kMaxEnvelopeDepth);
    return readWith(reader, text);
}

void writeEnvelopeJson(const nlohmann::json& payload, std::string& out) { EnvelopeWriter(out).write(payload); }

} // namespace kestrane::agents::bus

#include "EnvelopeJson.hpp"

#include "kestrane/bus/MessageFrames.hpp"

#include "kestrane/core/FastJsonReader.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>

namespace kestrane::agents::bus {

namespace {
// Texts up to this size are read by one parser per thread, kept between messages; a larger one gets
// a parser of its own, so that one big message does not pin its buffers for the thread's life. The
// writer keeps a text of its own up to the same size.
constexpr std::size_t kReusedParserCapacity = 64 * 1024;

[[noreturn]] void refuseNesting() {
    throw MessageFormatError("nesting too deep",
                             fmt::format("Bus message envelope nests deeper than {} levels", kMaxEnvelopeDepth));
}

// Refuses, without parsing, a text that nests arrays and objects deeper than kMaxEnvelopeDepth or
// holds more than kMaxEnvelopeElements values: the top value, plus one per item of a non-empty array
// or member of a non-empty object (its commas and one more). Brackets and commas inside strings do not
// count.
void refuseOversizedShape(std::string_view text) {
    std::size_t depth = 0;
    std::size_t elements = 1;
    bool justOpened = false;
    bool inString = false;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char character = text[index];
        if (inString) {
            if (character == '\\') {
                ++index;
            } else if (character == '"') {
                inString = false;
            }
            continue;
        }
        if (character == ' ' || character == '\t' || character == '\n' || character == '\r')
            continue;
        if (justOpened && character != ']' && character != '}')
            ++elements;
        justOpened = false;
        if (character == '"') {
            inString = true;
        } else if (character == '[' || character == '{') {
            if (++depth > kMaxEnvelopeDepth)
                refuseNesting();
            justOpened = true;
        } else if (character == ',') {
            ++elements;
        } else if ((character == ']' || character == '}') && depth > 0) {
            --depth;
        }
        if (elements > kMaxEnvelopeElements) {
            throw MessageFormatError("too many elements",
                                     fmt::format("Bus message envelope holds more than {} elements, the limit",
                                                 kMaxEnvelopeElements));
        }
    }
}

// Bytes a JSON text may hold as they are, without escaping or checking them as UTF-8: printable ASCII
// other than the quote and the backslash. Tested eight bytes at a time, since envelope strings are
// mostly ids of 36 characters; the bit tricks flag a byte that is a control character (below 0x20), a
// quote, a backslash or not ASCII by setting its top bit.
bool isPlainText(std::string_view text) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kTops = 0x8080808080808080;
    const auto isZeroByte = [](std::uint64_t word) { return (word - kOnes) & ~word & kTops; };
    std::size_t index = 0;
    for (; index + 8 <= text.size(); index += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + index, sizeof(word));
        const std::uint64_t special = ((word - kOnes * 0x20) & ~word) | isZeroByte(word ^ (kOnes * '"')) |
                                      isZeroByte(word ^ (kOnes * '\\')) | word;
        if (special & kTops)
            return false;
    }
    for (; index < text.size(); ++index) {
        const auto byte = static_cast<unsigned char>(text[index]);
        if (byte < 0x20 || byte >= 0x80 || byte == '"' || byte == '\\')
            return false;
    }
    return true;
}

// Appends what the library's serializer writes for `value`. Each thread keeps one serializer and its
// text: making a serializer costs an allocation and clearing its buffers, more than a whole envelope;
// an unusually long text is let go afterwards.
void serializeWithLibrary(const nlohmann::json& value, std::string& out) {
    thread_local std::string text;
    thread_local nlohmann::detail::serializer<nlohmann::json> serializer(nlohmann::detail::output_adapter<char>(text),
                                                                         ' ');
    text.clear();
    serializer.dump(value, false, false, 0);
    out += text;
    if (text.capacity() > kReusedParserCapacity)
        std::string().swap(text);
}

// Writes what dump() writes, into the caller's text: the library's serializer escapes each string
// byte by byte through a UTF-8 decoder, and strings are most of an envelope, so plain ones are
// copied as they are, integers and literals are written here too, and only the rest (other strings,
// floating-point numbers) goes through it.
class EnvelopeWriter {
public:
    explicit EnvelopeWriter(std::string& out) : out_(out) {}

    void write(const nlohmann::json& value) {
        switch (value.type()) {
            case nlohmann::json::value_t::object: {
                out_ += '{';
                bool first = true;
                for (const auto& [key, member] : value.get_ref<const nlohmann::json::object_t&>()) {
                    if (!first)
                        out_ += ',';
                    first = false;
                    writeString(key);
                    out_ += ':';
                    write(member);
                }
                out_ += '}';
                return;
            }
            case nlohmann::json::value_t::array: {
                out_ += '[';
                bool first = true;
                for (const nlohmann::json& item : value.get_ref<const nlohmann::json::array_t&>()) {
                    if (!first)
                        out_ += ',';
                    first = false;
                    write(item);
                }
                out_ += ']';
                return;
            }
            case nlohmann::json::value_t::string: writeString(value.get_ref<const std::string&>()); return;
            case nlohmann::json::value_t::number_unsigned: writeInteger(value.get<std::uint64_t>()); return;
            case nlohmann::json::value_t::number_integer: writeInteger(value.get<std::int64_t>()); return;
            case nlohmann::json::value_t::boolean: out_ += value.get<bool>() ? "true" : "false"; return;
            case nlohmann::json::value_t::null: out_ += "null"; return;
            default: serializeWithLibrary(value, out_);
        }
    }

private:
    void writeString(const std::string& text) {
        if (!isPlainText(text)) {
            serializeWithLibrary(nlohmann::json(text), out_);
            return;
        }
        const std::size_t at = out_.size();
        out_.resize(at + text.size() + 2);
        out_[at] = '"';
        std::memcpy(out_.data() + at + 1, text.data(), text.size());
        out_[at + text.size() + 1] = '"';
    }

    template <typename Integer>
    void writeInteger(Integer number) {
        std::array<char, 24> digits{};
        const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
        out_.append(digits.data(), end);
    }

    std::string& out_;
};

std::optional<nlohmann::json> readWith(kestrane::core::FastJsonReader& reader, std::string_view text) {
    nlohmann::json value;
    switch (reader.read(text, value)) {
        case kestrane::core::FastJsonReader::Outcome::parsed: return value;
        case kestrane::core::FastJsonReader::Outcome::tooDeep: refuseNesting();
        case kestrane::core::FastJsonReader::Outcome::refused: break;
    }
    // The fast reader refuses a few texts the standard allows: the complete parser decides those.
    refuseOversizedShape(text);
    value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}
}  // namespace

std::optional<nlohmann::json> readEnvelopeJson(std::string_view text) {
    // An empty frame may come without a buffer, which the fast parser must not be handed.
    if (text.empty())
        return std::nullopt;
    if (text.size() > kMaxEnvelopeBytes) {
        throw MessageFormatError("envelope too large",
                                 fmt::format("Bus message envelope has {} bytes, more than the limit of {}",
                                             text.size(), kMaxEnvelopeBytes));
    }
    // Every value takes a character and all but the last a separator: a text this short cannot hold
    // too many, and the scan stays off the path of ordinary envelopes.
    if (text.size() >= 2 * kMaxEnvelopeElements)
        refuseOversizedShape(text);
    if (text.size() > kReusedParserCapacity) {
        kestrane::core::FastJsonReader reader(text.size(), kMaxEnvelopeDepth);
        return readWith(reader, text);
    }
    thread_local kestrane::core::FastJsonReader reader(kReusedParserCapacity, kMaxEnvelopeDepth);
    return readWith(reader, text);
}

void writeEnvelopeJson(const nlohmann::json& payload, std::string& out) { EnvelopeWriter(out).write(payload); }

}  // namespace kestrane::agents::bus

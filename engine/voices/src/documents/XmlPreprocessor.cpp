/*
 * Copies voice XML text into a new string in one pass, putting quotes around bare attribute values
 * and swapping placeholders inside quoted values for the substitution text. Text outside tags is
 * copied unchanged; a '<' hands control to copyTag, which passes each value on to copyQuotedValue
 * or quoteBareValue. They all advance the same position and append to the same output.
 */
#include "Placeholder.hpp"
#include "kestrane/voices/VoiceDocumentReader.hpp"

namespace kestrane::core {
namespace {

// One pass over the text; `position` only moves forward and never past the end, so a tag or value that
// is still open when the text ends simply ends the output there (the XML reader then refuses it).
class XmlPreprocessor {
public:
    XmlPreprocessor(std::string_view text, std::string_view substitution) : text_(text), substitution_(substitution) {
        out_.reserve(text.size() + text.size() / 8);
    }

    std::string run() {
        while (!atEnd()) {
            const char c = take();
            if (c == '<') {
                copyTag();
            }
        }
        // Moves the result out, so an object serves for a single run.
        return std::move(out_);
    }

private:
    bool atEnd() const { return position_ >= text_.size(); }
    char peek() const { return text_[position_]; }
    char take() {
        out_.push_back(text_[position_]);
        return text_[position_++];
    }

    void copyTag() {
        while (!atEnd()) {
            const char c = take();
            if (c == '>') {
                return;
            }
            if (c == '"') {
                copyQuotedValue();
            } else if (c == '=') {
                quoteBareValue();
            }
        }
    }

    void copyQuotedValue() {
        while (!atEnd()) {
            // Tested before a character is taken, so a placeholder is replaced whole; the returned
            // count skips its source text.
            if (text_.substr(position_).starts_with(voice::placeholder)) {
                position_ += voice::appendPlaceholderReplacement(text_.substr(position_), substitution_,
                                                                 voice::PlaceholderSyntax::xmlAttribute, out_);
            } else if (take() == '"') {
                return;
            }
        }
    }

    void quoteBareValue() {
        while (!atEnd() && peek() == ' ') {
            take();
        }
        // The opening quote is left for copyTag, which then enters copyQuotedValue.
        if (atEnd() || peek() == '"') {
            return;
        }
        out_.push_back('"');
        // A space, '/' or '>' ends the value: <a b=5/> becomes <a b="5"/>.
        while (!atEnd() && peek() != ' ' && peek() != '/' && peek() != '>') {
            take();
        }
        out_.push_back('"');
    }

    std::string_view text_;
    std::string_view substitution_;
    std::size_t position_ = 0;
    std::string out_;
};

}  // namespace

std::string preprocessVoiceXml(std::string_view text, std::string_view substitutionText) {
    return XmlPreprocessor(text, substitutionText).run();
}

}  // namespace kestrane::core

/*
 * Turns the text of a voice document, JSON or XML and optionally Base64, into the JSON of its
 * voice section. XML is first converted to the same JSON shape, wrapped in a document element, and
 * its header adds the related documents to the package list. A text that cannot be used ends in an
 * exception, so a caller that gets a value back has an object, though not necessarily one with
 * parameters or a graph.
 */
#include "kestrane/voices/VoiceDocumentReader.hpp"

#include "JsonMembers.hpp"
#include "Placeholder.hpp"
#include "kestrane/core/Base64.hpp"
#include "kestrane/core/ContentPath.hpp"
#include "kestrane/core/EngineLog.hpp"
#include "kestrane/core/Exceptions.hpp"
#include "kestrane/core/FastJsonReader.hpp"
#include "kestrane/graph/VoiceFormatNames.hpp"
#include "kestrane/voices/DescriptionLimits.hpp"

#include <iomanip>
#include <sstream>

namespace kestrane::core {
namespace {

namespace names = voiceformat;
using nlohmann::json;
using voice::arrayMember;
using voice::objectMember;

// Without a path, as for a document that did not come from a file, the message leaves out the
// quoted name.
[[noreturn]] void failUnreadable(const std::filesystem::path& path) {
    if (path.empty()) {
        throw exceptions::IncorrectFormatException("Voice document is neither valid JSON nor well-formed XML voice");
    }
    std::ostringstream quoted;
    quoted << std::quoted(path.string());
    exceptions::raiseIncorrectFormat("Voice document is neither valid JSON nor well-formed XML voice: ", quoted.str(),
                                     "", "", "");
}

[[noreturn]] void failWithLog(const char* logLine, const char* message) {
    EngineLog::error(logLine);
    throw exceptions::IncorrectFormatException(message);
}

// The type is tested first because get_ref throws on a value that is not a string.
bool isText(const json& value, std::string_view text) {
    return value.is_string() && value.get_ref<const std::string&>() == text;
}

// Anything but the two known texts, including a value that is not a string, gives 0, which
// readHeader takes as a reason to drop the entry.
std::int32_t directionOf(const json& value) {
    if (isText(value, names::directionUp)) {
        return VoicePackageEntry::up;
    }
    if (isText(value, names::directionDown)) {
        return VoicePackageEntry::down;
    }
    return 0;
}

// Related documents of the package, in document order. Their file names are checked here, at the
// border, so that a document cannot point the loader at files outside the content folder.
void readHeader(const json& header, VoicePackageList& packageList) {
    const auto list = header.find(names::listKey);
    if (list == header.end() || !list->is_array()) {
        return;
    }
    for (const json& entry : *list) {
        const json* attributes = entry.is_object() ? objectMember(entry, names::attributesKey) : nullptr;
        // A null attributes pointer also covers entries that are not objects, and the short
        // circuit matters: value() throws on those. A missing type reads as null and so does not
        // match.
        if (!attributes || !isText(entry.value(names::typeKey, json()), names::relatedVoiceEntry)) {
            continue;
        }
        VoicePackageEntry related;
        for (const auto& [name, value] : attributes->items()) {
            if (name == names::directionAttribute) {
                related.direction = directionOf(value);
            } else if (name == names::fileAttribute && value.is_string()) {
                related.fileName = value.get<std::string>();
            }
        }
        // Entries without a known direction or a file name are passed over without an error. The
        // name is checked before the move below empties it.
        if (related.direction != 0 && !related.fileName.empty()) {
            checkContentRelativeName(related.fileName);
            packageList.add(std::move(related));
        }
    }
}

// The fast reader takes most documents; the complete parser decides the rest (comments, which voice
// documents may hold, and the few numbers the fast one refuses).
json parseJsonVoice(std::string_view text, std::string_view substitutionText) {
    // A document is copied only when it has placeholders to replace.
    std::string substituted;
    if (text.find(voice::placeholder) != std::string_view::npos) {
        substituted = voice::replacePlaceholders(text, substitutionText);
        // The view now points into substituted, which therefore has to live until both parsers are
        // done with it.
        text = substituted;
    }
    json document;
    FastJsonReader reader(text.size(), maxDescriptionNesting);
    if (reader.read(text, document) == FastJsonReader::Outcome::parsed) {
        return document;
    }
    // json::parse sets no nesting limit of its own, so the depth is checked on the text first. A
    // syntax error then gives a discarded value instead of an exception, which readVoiceDocument
    // recognises as not being an object.
    checkJsonTextNesting(text);
    return json::parse(text, nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/true);
}

}  // namespace

json readVoiceDocument(VoicePackageList& packageList, const std::filesystem::path& path, std::string_view text,
                       bool base64Flag, std::string_view substitutionText) {
    std::string decoded;
    if (base64Flag) {
        // Text that fails strict decoding goes on as an empty document and is refused further
        // down. The decoded string is declared outside the branch because text keeps viewing it.
        decoded = decodeStrictBase64(text).value_or(std::string());
        text = decoded;
    }
    // Measured after decoding, so the limit applies to the document itself and not to its longer
    // Base64 form.
    if (text.size() > maxVoiceDocumentBytes) {
        throw exceptions::IncorrectFormatException("Voice document is larger than " +
                                                   std::to_string(maxVoiceDocumentBytes / (1024 * 1024)) + " MB");
    }
    // The marker counts wherever it stands in the text, not only at the start.
    const bool isXml = text.find(names::xmlMarker) != std::string_view::npos;
    json document =
        isXml ? convertVoiceXml(preprocessVoiceXml(text, substitutionText)) : parseJsonVoice(text, substitutionText);
    // Catches both kinds of failure: the null that convertVoiceXml returns and the discarded value
    // of a failed JSON parse.
    if (!document.is_object()) {
        failUnreadable(path);
    }

    const json* root = &document;
    // Only the XML form has the wrapping element and a header that is read. A JSON document holds
    // its voice section at the top and leaves packageList untouched.
    if (isXml) {
        root = objectMember(document, names::documentKey);
        if (!root) {
            failWithLog("XML: No XML element\n", "Voice document has no document element");
        }
        if (const json* header = objectMember(*root, names::headerKey)) {
            readHeader(*header, packageList);
        } else {
            EngineLog::error("XML: No Header !!!\n");
        }
    }
    const json* voice = objectMember(*root, names::voiceKey);
    if (!voice) {
        failWithLog("\nXML: No FAudio node\n", "Voice document has no voice section");
    }
    // The document is ours to take apart: move the voice section out rather than copy a large tree.
    return std::move(*const_cast<json*>(voice));
}

}  // namespace kestrane::core

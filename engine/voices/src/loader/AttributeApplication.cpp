/*
 * Turns the JSON attributes of a description into typed entries and applies each one to the node
 * or parameter being built, as a number, a text, a list or a link to a graph parameter.
 * parseNodeAttributes has to run first, as it fills the context the entries are later read from.
 * Nodes and parameters share applyNumberOrReference for the simple cases and then treat the
 * remaining texts by type. A link is made at once, or, when the caller passes a holding list,
 * stored there until linkHeldReferences makes it.
 */
#include "../documents/ScanfNumbers.hpp"
#include "DescriptionFields.hpp"
#include "TypeGroups.hpp"
#include "kestrane/core/EngineLog.hpp"
#include "kestrane/graph/VoiceFormatNames.hpp"
#include "kestrane/voices/AudioEffectLoader.hpp"

#include <optional>

namespace kestrane::core {

namespace names = voiceformat;
using nlohmann::json;
using nodes::AttributeEntry;
using nodes::AttributeValueVariant;

namespace {

// Stands for both an attribute name the object does not know (getParameterId) and a value it
// refuses (the setters).
constexpr int notHandled = -1;

}  // namespace

// Entries are added in the iteration order of nlohmann::json, which sorts object members by name,
// so attributes are applied in that order and not as written in the document. Booleans, nulls,
// arrays and objects are logged and skipped; the remaining attributes still go in.
void AudioEffectLoader::parseNodeAttributes(NodeConstructorContext& context, const json& attributes) const {
    for (const auto& [name, value] : attributes.items()) {
        AttributeEntry entry;
        entry.name = name;
        if (value.is_number()) {
            entry.value = AttributeValueVariant(value.get<float>());
        } else if (value.is_string()) {
            const std::string& text = value.get_ref<const std::string&>();
            // The prefix is dropped, so the entry holds the bare parameter name and only its kind
            // still marks it as a reference.
            if (!text.empty() && text.front() == names::referencePrefix) {
                entry.kind = AttributeEntry::Reference;
                entry.value = AttributeValueVariant(text.substr(1));
            } else {
                entry.value = AttributeValueVariant(text);
            }
        } else {
            EngineLog::error("XML: Attribute [" + name + "] skipped: its value is neither a number nor a text");
            continue;
        }
        context.attributes.push_back(std::move(entry));
    }
}

parameters::FAudioParam* AudioEffectLoader::getOrCreateParameter(AudioGraph& graph, std::string_view name) {
    if (FAudioParam* existing = graph.findParameter(name)) {
        return existing;
    }
    auto parameter = std::make_unique<FAudioParam>();
    parameter->setName(name);
    // Must be taken before the move, which leaves the unique_ptr null.
    FAudioParam* created = parameter.get();
    graph.addParameter(std::move(parameter));
    return created;
}

// The parameter drives (target, id), and the target knows it. A missing parameter is created only when
// asked for; references to parameters that do not exist are logged and ignored.
void AudioEffectLoader::linkParameter(AudioGraph& graph, const ParameterReference& reference,
                                      ParameterReferences* heldReferences) {
    // With a holding list the graph is neither searched nor changed, so a missing parameter shows
    // up only when the link is finally made. The stored reference points at its target, which has
    // to live until then.
    if (heldReferences) {
        heldReferences->push_back(reference);
        return;
    }
    FAudioParam* parameter =
        reference.createMissing ? getOrCreateParameter(graph, reference.name) : graph.findParameter(reference.name);
    if (!parameter) {
        EngineLog::error("XML: Referenced parameter not found [" + reference.name + "]");
        return;
    }
    parameter->addTarget(reference.target, reference.id);
    reference.target->linkParameter(parameter);
}

// The null list makes linkParameter do the linking now instead of storing the reference again.
// Order counts: a parameter created for one reference is found by the later ones.
void AudioEffectLoader::linkHeldReferences(AudioGraph& graph, const ParameterReferences& references) {
    for (const ParameterReference& reference : references) {
        linkParameter(graph, reference, nullptr);
    }
}

// Returns the list with each parameter name replaced by that parameter's current value, and links
// the parameter to its element. For the items 3, gain and 7, the value of gain takes the middle
// place and gain drives element 1. Names not yet in the graph are created, and links are made at
// once, never held.
std::string AudioEffectLoader::resolveListAttribute(AudioGraph& graph, std::string_view list, FAudioNode& node,
                                                    int id) {
    std::string result;
    int index = 0;
    loaderfields::forEachListItem(list, [&](std::string_view item) {
        std::string resolved(item);
        if (loaderfields::namesAParameter(item)) {
            FAudioParam* parameter = getOrCreateParameter(graph, item);
            parameter->addElementTarget(&node, id, index);
            node.linkElementParameter(parameter);
            resolved = voice::printFixedSix(parameter->getValueById(parameters::baseids::value));
        }
        if (!result.empty()) {
            result.push_back(names::listSeparator);
        }
        result += resolved;
        ++index;
    });
    return result;
}

// Returns the parameter id only when a plain text is left for the caller to interpret. An empty
// result means the entry is finished: set as a number, linked or held as a reference, or logged as
// unknown. An explicit reference never creates its parameter.
std::optional<int> AudioEffectLoader::applyNumberOrReference(AudioGraph& graph, const AttributeEntry& entry,
                                                             FAudioNode& object, const char* objectKind,
                                                             ParameterReferences* heldReferences) {
    const int id = object.getParameterId(entry.name);
    if (id == notHandled) {
        EngineLog::error("XML: Attribute [" + entry.name + "] not recognized by " + objectKind + " type [" +
                         std::string(object.getTypeName()) + "]");
        return std::nullopt;
    }
    if (entry.value.getTag() == AttributeValueVariant::Number) {
        object.setParameter(id, entry.value.getFloat());
        return std::nullopt;
    }
    if (entry.kind == AttributeEntry::Reference) {
        linkParameter(graph, {entry.value.getText(), &object, id, /*createMissing=*/false}, heldReferences);
        return std::nullopt;
    }
    return id;
}

void AudioEffectLoader::applyNodeAttributes(AudioGraph& graph, const AttributeEntry& entry, FAudioNode& node,
                                            std::string_view contentPathUtf8, PendingGraphWork* pendingWork) {
    // Links left for later go to the pending work, which no list attribute reaches (see queueNodeOperation).
    ParameterReferences* const heldLinks = pendingWork ? &pendingWork->links : nullptr;
    const std::optional<int> textId = applyNumberOrReference(graph, entry, node, "node", heldLinks);
    if (!textId) {
        return;
    }
    const int id = *textId;
    const std::string_view typeName = node.getTypeName();
    const std::string& text = entry.value.getText();
    // Checked before the list test, so a name that contains the list marker stays a name.
    if (entry.name == names::nameAttribute) {
        node.setName(text);
        return;
    }
    // Comes before the type tests: a text with the marker is treated as a list for every node
    // type, and a refused list is logged without trying the other readings.
    if (text.find(names::listMarker) != std::string::npos) {
        if (node.setParameterList(id, resolveListAttribute(graph, text, node, id)) == notHandled) {
            EngineLog::error("XML: Attribute [" + entry.name + "] of node type [" + std::string(typeName) +
                             "] takes no list");
        }
        return;
    }
    bool accepted = false;
    // Plain texts are tried in turn as a string, as a file and last as a parameter name. A type in
    // both groups gets the second try only if the first was refused.
    if (typegroups::contains(typegroups::textNodes, typeName)) {
        accepted = node.setParameterString(id, text) != notHandled;
    }
    if (!accepted && typegroups::contains(typegroups::fileNodes, typeName)) {
        accepted = node.setParameterEx(id, text, contentPathUtf8) != notHandled;
    }
    if (!accepted) {
        // For a node in neither group, a text such as "lfo" ends up here: the parameter lfo is
        // created if the graph lacks it, and then drives this attribute.
        linkParameter(graph, {text, &node, id, /*createMissing=*/true}, heldLinks);
    }
}

// Follows the same scheme as applyNodeAttributes but knows no lists, and recognizes the name by
// its id.
void AudioEffectLoader::applyParameterAttributes(AudioGraph& graph, const AttributeEntry& entry, FAudioParam& parameter,
                                                 std::string_view contentPathUtf8,
                                                 ParameterReferences* heldReferences) {
    const std::optional<int> textId = applyNumberOrReference(graph, entry, parameter, "parameter", heldReferences);
    if (!textId) {
        return;
    }
    const int id = *textId;
    const std::string_view typeName = parameter.getTypeName();
    const std::string& text = entry.value.getText();
    if (id == parameters::baseids::name) {
        parameter.setName(text);
    } else if (typegroups::contains(typegroups::textParameters, typeName) || entry.name == names::textAttribute) {
        // This branch is final: a text given here is never taken for a parameter name.
        parameter.setParameterString(id, text);
    } else if (!typegroups::contains(typegroups::expressionParameters, typeName) ||
               parameter.setParameterEx(id, text, contentPathUtf8) == notHandled) {
        linkParameter(graph, {text, &parameter, id, /*createMissing=*/true}, heldReferences);
    }
}

}  // namespace kestrane::core

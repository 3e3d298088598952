#include "kestrane/voices/VoiceDocument.hpp"

#include "JsonMembers.hpp"
#include "kestrane/core/EngineLog.hpp"
#include "kestrane/core/Exceptions.hpp"
#include "kestrane/graph/VoiceFormatNames.hpp"
#include "kestrane/voices/VoiceDocumentReader.hpp"

#include <set>
#include <string>

namespace kestrane::core {
namespace {

namespace names = voiceformat;
using nlohmann::json;
using voice::arrayMember;
using voice::objectMember;

void buildParameters(const VoiceLoadContext& context, AudioGraph& graph, const json& voice) {
    const json* section = objectMember(voice, names::parametersKey);
    if (!section) {
        // A voice without settings of its own loads as any other.
        EngineLog::info("XML: No Parameters !!!\n");
        return;
    }
    const json* list = arrayMember(*section, names::listKey);
    if (!list) {
        return;
    }
    // Two declarations of one name would both be exposed while references reach only the first.
    std::set<std::string, std::less<>> declared;
    // Linked once every parameter exists: a name used before its declaration must reach the declared
    // parameter, not a plain one created in its place.
    AudioEffectLoader::ParameterReferences references;
    for (const json& description : *list) {
        auto parameter = context.loader->createParameter(&graph, description,
                                                         makeNodeConstructorContext(context.environment, &graph),
                                                         context.environment.contentFolder, &references);
        if (!parameter) {
            continue;
        }
        if (!parameter->getName().empty() && !declared.insert(parameter->getName()).second) {
            EngineLog::error("XML: Parameter declared twice [" + parameter->getName() + "]");
            throw exceptions::IncorrectFormatException("Voice document declares the parameter " + parameter->getName() +
                                                       " twice");
        }
        graph.addParameter(std::move(parameter));
    }
    context.loader->linkHeldReferences(graph, references);
}

void buildRoot(const VoiceLoadContext& context, AudioGraph& graph, const json& voice) {
    const json* section = objectMember(voice, names::graphKey);
    if (!section) {
        EngineLog::error("\nXML: No FAudioGraph\n");
        throw exceptions::IncorrectFormatException("Voice document has no graph section");
    }
    // A voice without a root would load as a success and then fail every audio block: refuse it here.
    const json* list = arrayMember(*section, names::listKey);
    if (!list || list->empty()) {
        EngineLog::error("XML: Empty graph\n");
        throw exceptions::IncorrectFormatException("Voice document's graph holds no node");
    }
    auto root =
        context.loader->createAudioNode(&graph, list->front(), makeNodeConstructorContext(context.environment, &graph),
                                        context.environment.contentFolder);
    if (!root) {
        EngineLog::error("XML: Empty graph\n");
        throw exceptions::IncorrectFormatException("Voice document's graph has no root node of a known type");
    }
    graph.setRoot(std::move(root));
}

}  // namespace

VoiceLoadContext makeVoiceLoadContext(VoicePackageList& packageList, AudioEffectLoader& loader,
                                      const EngineEnvironment& environment) {
    return VoiceLoadContext{&packageList, &loader, environment};
}

void parseVoiceXml(const VoiceLoadContext& context, AudioGraph& graph, const std::filesystem::path& path,
                   std::string_view text, bool base64Flag, std::string_view substitutionText) {
    const json voice = readVoiceDocument(*context.packageList, path, text, base64Flag, substitutionText);
    buildParameters(context, graph, voice);
    buildRoot(context, graph, voice);
    graph.applyParameterCommands();
}

}  // namespace kestrane::core

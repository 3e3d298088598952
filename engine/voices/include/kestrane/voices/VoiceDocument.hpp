#pragma once

#include "kestrane/voices/AudioEffectLoader.hpp"
#include "kestrane/voices/EngineEnvironment.hpp"
#include "kestrane/voices/VoicePackageList.hpp"

#include <filesystem>
#include <string_view>

namespace kestrane::core {

// Where a voice document is loaded: the list that receives its related documents, the loader that
// builds its objects, and the engine that will run them.
struct VoiceLoadContext {
    VoicePackageList* packageList = nullptr;
    AudioEffectLoader* loader = nullptr;
    EngineEnvironment environment;
};

VoiceLoadContext makeVoiceLoadContext(VoicePackageList& packageList, AudioEffectLoader& loader,
                                      const EngineEnvironment& environment);

// Reads a voice document (XML or JSON, base64 or plain, "%?%" replaced by substitutionText) into an
// empty graph: parameters first, then the node tree from the first graph entry, then the values queued
// while loading. Throws kestrane::exceptions::IncorrectFormatException for documents that are not
// voices and lets building errors pass; the caller discards the partly built graph.
void parseVoiceXml(const VoiceLoadContext& context, AudioGraph& graph, const std::filesystem::path& path,
                   std::string_view text, bool base64Flag, std::string_view substitutionText);

}  // namespace kestrane::core

#include "kestrane/core/ContentPath.hpp"
#include "kestrane/core/Exceptions.hpp"
#include "kestrane/core/RegularFile.hpp"
#include "kestrane/engine/AudioEngine.hpp"
#include "kestrane/graph/FAudioParam.hpp"
#include "kestrane/voices/DescriptionLimits.hpp"
#include "kestrane/voices/VAudioNodeXMLLoader.hpp"
#include "kestrane/voices/VoiceDocument.hpp"

#include <utility>
#include <vector>

namespace kestrane::core {
namespace {

constexpr std::string_view relatedDocumentPath = "xml";

std::unique_ptr<AudioGraph> loadVoiceGraph(AudioEffectLoader& loader, const EngineEnvironment& environment,
                                           VoicePackageList& packageList, const std::filesystem::path& path,
                                           std::string_view text, bool base64, std::string_view substitution) {
    auto graph = std::make_unique<AudioGraph>();
    parseVoiceXml(makeVoiceLoadContext(packageList, loader, environment), *graph, path, text, base64, substitution);
    return graph;
}

std::string lastPathComponent(std::string_view fileName) {
    const std::size_t slash = fileName.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? fileName : fileName.substr(slash + 1));
}

// The text of a related document: the package's own entry of that file name, else the file of that name
// inside the content folder (read as base64 transport, like every document on disk).
struct RelatedDocument {
    std::string text;
    bool fromDisk = false;
};

RelatedDocument readRelatedDocument(const VoicePackageEntry& entry, const EngineEnvironment& environment,
                                    VoicePackageContent& content) {
    if (const std::string_view text = content.readEntry(entry.fileName, maxVoiceDocumentBytes); !text.empty()) {
        return {std::string(text), false};
    }
    const std::filesystem::path path = resolveContentPath(environment.contentFolder, entry.fileName);
    return {readRegularFile(path, base64Length(maxVoiceDocumentBytes), "Related voice document"), true};
}

std::unique_ptr<AudioGraph> loadRelatedVoice(AudioEffectLoader& loader, const EngineEnvironment& environment,
                                             const VoicePackageEntry& entry, VoicePackageContent& content) {
    const RelatedDocument document = readRelatedDocument(entry, environment, content);
    // Related documents list no further packages of their own that would count.
    VoicePackageList ignored;
    return loadVoiceGraph(loader, environment, ignored, std::filesystem::path(relatedDocumentPath), document.text,
                          document.fromDisk, lastPathComponent(entry.fileName));
}

// The entries of one direction, in document order.
std::vector<const VoicePackageEntry*> entriesOf(const VoicePackageList& list, std::int32_t direction) {
    std::vector<const VoicePackageEntry*> entries;
    for (const VoicePackageEntry& entry : list.entries) {
        if (entry.direction == direction) {
            entries.push_back(&entry);
        }
    }
    return entries;
}

// The voice document of a package being loaded: its document entry, else the package itself.
struct MainDocument {
    std::string_view text;
    bool base64 = false;
};

MainDocument readMainDocument(const std::string& voiceName, const VoicePackageContent::Load& load,
                              VoicePackageContent& content, std::string_view package, bool base64) {
    if (!load.holdsContainer()) {
        return {package, base64};
    }
    const std::string entryName = voiceName + std::string(AudioEngine::packageDocumentSuffix);
    const std::string_view text = content.readEntry(entryName, maxVoiceDocumentBytes);
    if (text.empty()) {
        throw exceptions::FileNotFoundException("Voice package holds no document \"" + entryName + "\"");
    }
    return {text, false};
}

}  // namespace

void AudioEngine::loadVoicePackage(const std::string& voiceName, const std::filesystem::path& pathText,
                                   std::string_view package, bool base64) {
    std::lock_guard lock(loader_.getMutex());
    loadVoicePackageLocked(voiceName, pathText, package, base64);
    loadedVoice_ = LoadedVoice{voiceName, pathText, std::string(package), base64};
}

void AudioEngine::rebuildLoadedVoice() {
    std::lock_guard lock(loader_.getMutex());
    if (!loadedVoice_) {
        return;
    }
    std::vector<std::pair<std::string, float>> exposedValues;
    if (const AudioGraph* graph = loader_.getCurrentGraph()) {
        for (const parameters::FAudioParam* parameter : graph->getExposedParameters()) {
            exposedValues.emplace_back(parameter->getName(), graph->getExposedParameterValue(parameter->getName()));
        }
    }
    const std::int32_t level = voiceLibrary_.getCurrentLevel();
    loadVoicePackageLocked(loadedVoice_->voiceName, loadedVoice_->pathText, loadedVoice_->package,
                           loadedVoice_->base64);
    if (level != voiceLibrary_.getCurrentLevel()) {
        voiceLibrary_.switchToLevel(loader_, level);
    }
    for (const auto& [name, value] : exposedValues) {
        if (loader_.isExposedParameter(name)) {
            loader_.setParameterValue(name, value);
        }
    }
}

void AudioEngine::loadVoicePackageLocked(const std::string& voiceName, const std::filesystem::path& pathText,
                                         std::string_view package, bool base64) {
    // Every level's sub-voices count together against the voice's limit.
    const nodes::SubVoiceBuild subVoices;
    const EngineEnvironment environment = makeEnvironment();
    const VoicePackageContent::Load load = packageContent_.beginLoad(package);
    const auto [document, documentIsBase64] = readMainDocument(voiceName, load, packageContent_, package, base64);

    // Levels, lowest first: the up voices, the main voice, the down voices; of each direction the entries
    // are taken in reverse document order.
    VoicePackageList packageList;
    std::unique_ptr<AudioGraph> main =
        loadVoiceGraph(loader_, environment, packageList, pathText, document, documentIsBase64, "");
    const auto ups = entriesOf(packageList, VoicePackageEntry::up);
    const auto downs = entriesOf(packageList, VoicePackageEntry::down);
    std::vector<std::unique_ptr<AudioGraph>> levels;
    levels.reserve(ups.size() + downs.size() + 1);
    for (auto entry = ups.rbegin(); entry != ups.rend(); ++entry) {
        levels.push_back(loadRelatedVoice(loader_, environment, **entry, packageContent_));
    }
    levels.push_back(std::move(main));
    for (auto entry = downs.rbegin(); entry != downs.rend(); ++entry) {
        levels.push_back(loadRelatedVoice(loader_, environment, **entry, packageContent_));
    }

    // Everything built: from here on nothing fails that could leave a half-swapped voice.
    const auto mainLevel = static_cast<std::int32_t>(ups.size());
    packageList.upCount = static_cast<std::int32_t>(ups.size());
    packageList.downCount = static_cast<std::int32_t>(downs.size());
    voiceLibrary_.setCurrentLevel(-1);
    voiceLibrary_.clear();
    voiceLibrary_.getPackageList() = std::move(packageList);
    for (auto& graph : levels) {
        voiceLibrary_.add(std::move(graph));
    }
    loader_.setCurrentVoiceName(voiceName);
    packageGeneration_.fetch_add(1);
    std::unique_ptr<AudioGraph> previous =
        loader_.replaceGraph(voiceLibrary_.takeGraph(static_cast<std::size_t>(mainLevel)));
    voiceLibrary_.setCurrentLevel(mainLevel);
    loadMonitor_.reset();
    previous.reset();
}

}  // namespace kestrane::core

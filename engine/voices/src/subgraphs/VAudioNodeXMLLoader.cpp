#include "kestrane/voices/VAudioNodeXMLLoader.hpp"

#include "kestrane/core/Base64.hpp"
#include "kestrane/core/ContentPath.hpp"
#include "kestrane/core/EngineLog.hpp"
#include "kestrane/core/RegularFile.hpp"
#include "kestrane/graph/ParameterAttributeNames.hpp"
#include "kestrane/voices/AudioEffectLoader.hpp"
#include "kestrane/voices/DescriptionLimits.hpp"
#include "kestrane/voices/ProtectedContentCipher.hpp"
#include "kestrane/voices/VoiceDocument.hpp"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace kestrane::core::nodes {
namespace {

// The sub-voice loads of the voice the calling thread builds.
struct SubVoiceLoads {
    int openBuilds = 0;
    int count = 0;                               // loads begun in the outermost build
    std::vector<std::filesystem::path> chain;    // the sub-voices being loaded, outermost first
};
thread_local SubVoiceLoads loads;

// One sub-voice being loaded: refused when it is nested too deep, loads itself through the chain, or
// exceeds the voice's number of loads.
class LoadInChain {
public:
    explicit LoadInChain(const std::filesystem::path& path) {
        if (loads.chain.size() >= static_cast<std::size_t>(VAudioNodeXMLLoader::maxNesting)) {
            throw std::runtime_error("sub-voices nest deeper than " + std::to_string(VAudioNodeXMLLoader::maxNesting));
        }
        if (std::find(loads.chain.begin(), loads.chain.end(), path) != loads.chain.end()) {
            throw std::runtime_error("the sub-voice loads itself (a cycle of sub-voices)");
        }
        if (++loads.count > VAudioNodeXMLLoader::maxLoadsPerVoice) {
            throw std::runtime_error("the voice loads more than " + std::to_string(VAudioNodeXMLLoader::maxLoadsPerVoice) +
                                     " sub-voices");
        }
        loads.chain.push_back(path);
    }
    ~LoadInChain() { loads.chain.pop_back(); }
    LoadInChain(const LoadInChain&) = delete;
    LoadInChain& operator=(const LoadInChain&) = delete;
};

std::filesystem::path utf8Path(std::string_view text) { return std::filesystem::path(std::u8string(text.begin(), text.end())); }


}  // namespace

SubVoiceBuild::SubVoiceBuild() {
    if (loads.openBuilds++ == 0) {
        loads.count = 0;
    }
}

SubVoiceBuild::~SubVoiceBuild() { --loads.openBuilds; }

VAudioNodeXMLLoader::VAudioNodeXMLLoader(const NodeConstructorContext& context)
    : FAudioNodeWithChildren(context),
      engine_(context.engine),
      maxBlockSize_(context.maxBlockSize),
      contentFolder_(context.engine != nullptr ? context.engine->getContentPath() : std::filesystem::path()),
      fileName_(std::string(fileNameAttribute)),
      keyUuid_(std::string(keyUuidAttribute), ""),
      keyId_(std::string(keyIdAttribute), ""),
      input_(std::string(inputAttribute), true) {
    registerVariables({&fileName_, &input_});
    // The keys first, so that they are in place when the file name starts the load.
    applyDescriptionAttribute(context, keyIdAttribute, keyIdId);
    applyDescriptionAttribute(context, keyUuidAttribute, keyUuidId);
    applyDescriptionAttribute(context, fileNameAttribute, fileNameId);
}

VAudioNodeXMLLoader::~VAudioNodeXMLLoader() { subGraph_.reset(); }

std::string_view VAudioNodeXMLLoader::getTypeName() const { return "VAudioNodeXMLLoader"; }

std::string_view VAudioNodeXMLLoader::getVersion() const { return "1.3.0"; }

void VAudioNodeXMLLoader::applyDescriptionAttribute(const NodeConstructorContext& context, std::string_view attribute,
                                                    int id) {
    const auto entry = std::find_if(context.attributes.begin(), context.attributes.end(),
                                    [&](const AttributeEntry& candidate) { return candidate.name == attribute; });
    if (entry == context.attributes.end() || entry->value.getTag() == AttributeValueVariant::Number) {
        return;
    }
    if (entry->kind != AttributeEntry::Reference) {
        setParameterString(id, entry->value.getText());
        return;
    }
    const std::string& reference = entry->value.getText();
    const parameters::FAudioParam* parameter = context.graph != nullptr ? context.graph->findParameter(reference) : nullptr;
    if (parameter == nullptr) {
        throw std::runtime_error("XMLLoader: in parameter " + std::string(attribute) + ", parameter reference " + reference +
                                 " doesn't exist");
    }
    setParameterString(id, parameter->getStringValue(parameters::baseids::value));
}

int VAudioNodeXMLLoader::getParameterId(std::string_view name) const {
    if (name == fileNameAttribute) return fileNameId;
    if (name == keyIdAttribute) return keyIdId;
    if (name == keyUuidAttribute) return keyUuidId;
    if (name == inputAttribute) return inputId;
    if (const int id = FAudioNode::getParameterId(name); id != -1) {
        return id;
    }
    if (subGraph_ != nullptr) {
        const auto& exposed = subGraph_->getExposedParameters();
        for (std::size_t position = 0; position < exposed.size(); ++position) {
            if (exposed[position]->getName() == name) {
                return firstSubVoiceParameterId + static_cast<int>(position);
            }
        }
    }
    return -1;
}

parameters::FAudioParam& VAudioNodeXMLLoader::subVoiceParameter(int id) const {
    return *subGraph_->getExposedParameters().at(static_cast<std::size_t>(id - firstSubVoiceParameterId));
}

int VAudioNodeXMLLoader::setParameter(int id, float value) {
    if (subGraph_ != nullptr && id == inputId) {
        subGraph_->queueParameterValue(inputTarget, value);
        subGraph_->applyParameterCommands();
        return id;
    }
    if (subGraph_ != nullptr && id >= firstSubVoiceParameterId) {
        parameters::FAudioParam& parameter = subVoiceParameter(id);
        parameter.setParameter(parameter.getParameterId(parameters::attributes::value), value);
        subGraph_->applyParameterCommands();
        return id;
    }
    return FAudioNode::setParameter(id, value);
}

int VAudioNodeXMLLoader::setParameterString(int id, std::string_view text) {
    if (subGraph_ != nullptr && id >= firstSubVoiceParameterId) {
        parameters::FAudioParam& parameter = subVoiceParameter(id);
        parameter.setParameterString(parameter.getParameterId(parameters::attributes::value), text);
        subGraph_->applyParameterCommands();
        return id;
    }
    switch (id) {
        case fileNameId: setFileName(text); return id;
        case keyIdId: keyId_.value = std::string(text); return id;
        case keyUuidId: keyUuid_.value = std::string(text.substr(keyUuidPrefixLength)); return id;
        default: return -1;
    }
}

void VAudioNodeXMLLoader::setFileName(std::string_view fileName) {
    relativeName_ = std::string(fileName);
    try {
        fileName_.value = utf8Path(fileName).wstring();
        requestedPath_ = resolveContentPath(contentFolder_, fileName);
    } catch (const std::exception& refused) {
        logLoadFailure(refused.what());
        forgetSubGraph();
        return;
    }
    load();
}

void VAudioNodeXMLLoader::logLoadFailure(std::string_view reason) const {
    EngineLog::error("XMLLoader: failed to load file \"" + relativeName_ + "\"." +
                     (reason.empty() ? std::string() : " Reason: " + std::string(reason)));
}

void VAudioNodeXMLLoader::load() {
    if (requestedPath_ == loadedPath_) {
        return;
    }
    if (keyUuid_.value.empty() != keyId_.value.empty()) {
        // Never the keys themselves: only which one is missing.
        EngineLog::error(std::string("XMLLoader: keyUuid and keyId must both be filled or empty; ") +
                         (keyUuid_.value.empty() ? "keyUuid" : "keyId") + " is empty.");
    }
    try {
        const SubVoiceBuild build;
        const LoadInChain inChain(requestedPath_.lexically_normal());
        bool fromFile = false;
        std::string document = readDocument(fromFile);
        if (fromFile && document.empty()) {
            return;
        }
        if (fromFile) {
            document = decodeStrictBase64(document).value_or(std::string());
        }
        if (!keyUuid_.value.empty()) {
            document = decipherProtectedContent(keyUuid_.value, keyId_.value, document);
        }
        buildSubGraph(document, fromFile);
        loadedPath_ = requestedPath_;
    } catch (const std::exception& failure) {
        logLoadFailure(failure.what());
        forgetSubGraph();
    } catch (...) {
        logLoadFailure("");
        forgetSubGraph();
    }
}

std::string VAudioNodeXMLLoader::readDocument(bool& fromFile) const {
    if (engine_ != nullptr) {
        if (const std::string_view packaged = engine_->readPackageFile(relativeName_, maxVoiceDocumentBytes); !packaged.empty()) {
            fromFile = false;
            return std::string(packaged);
        }
    }
    fromFile = true;
    // On disk the document is base64-encoded twice; its size tells before reading whether it can decode
    // to a document within the limit.
    return readRegularFile(requestedPath_, base64Length(base64Length(maxVoiceDocumentBytes)), "Sub-voice");
}

void VAudioNodeXMLLoader::buildSubGraph(std::string_view document, bool fromFile) {
    subGraph_.reset();
    subGraph_ = std::make_unique<AudioGraph>();
    // Related voices a sub-voice's header lists are read into this list and never loaded.
    VoicePackageList ownPackageList;
    AudioEffectLoader loader;
    EngineEnvironment environment;
    environment.sampleRate = sampleRate_;
    environment.maxBlockSize = maxBlockSize_;
    environment.engine = engine_;
    environment.contentFolder = contentFolder_;
    parseVoiceXml(makeVoiceLoadContext(ownPackageList, loader, environment), *subGraph_, utf8Path(relativeName_), document,
                  fromFile, "");
}

void VAudioNodeXMLLoader::forgetSubGraph() {
    subGraph_.reset();
    loadedPath_.clear();
}

void VAudioNodeXMLLoader::process(AudioBuffer& buffer) {
    if (subGraph_ == nullptr) {
        return;
    }
    subGraph_->tickParameters(buffer.frameCount);
    subGraph_->commitParameters();
    subGraph_->process(buffer);
}

void VAudioNodeXMLLoader::processMono(float* samples, std::size_t frames) {
    AudioBuffer buffer;
    buffer.channelCount = 1;
    buffer.frameCount = static_cast<std::uint32_t>(frames);
    buffer.channels[0] = samples;
    process(buffer);
}

void VAudioNodeXMLLoader::processStereo(float* left, float* right, std::size_t frames) {
    AudioBuffer buffer;
    buffer.channelCount = 2;
    buffer.frameCount = static_cast<std::uint32_t>(frames);
    buffer.channels[0] = left;
    buffer.channels[1] = right;
    process(buffer);
}

}  // namespace kestrane::core::nodes

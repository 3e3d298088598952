/*
 * Plays another voice document as a node of this one. Building the node loads the file at once
 * through its SubVoiceSource; from the first process call on, a new name is only requested, and
 * process swaps the finished graph in at the start of a block. Parameters the sub-voice exposes
 * appear as further ids of this node, starting at firstSubVoiceParameterId, and are passed on to
 * the graph. Graph and file name change together.
 */
#include "kestrane/voices/VAudioNodeXMLLoader.hpp"

#include "SubVoiceLoadThread.hpp"
#include "SubVoiceSource.hpp"
#include "kestrane/graph/ParameterAttributeNames.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>

namespace kestrane::core::nodes {

// The file and the keys are texts; their ids are also those of two settings every node has (enabled and
// the stored switch), which take numbers. The key pair is held by the sub-voice source, not in Variables.
constexpr Setting VAudioNodeXMLLoader::settings[] = {
    fileSetting(fileNameAttribute, fileNameId),
    textSetting(keyIdAttribute, keyIdId),
    textSetting(keyUuidAttribute, keyUuidId),
    switchSetting(inputAttribute, inputId, true).appliedByNode(),
};

VAudioNodeXMLLoader::VAudioNodeXMLLoader(const NodeConstructorContext& context)
    : FAudioNodeWithChildren(context),
      fileName_(settings[0]),
      input_(settings[3]),
      source_(std::make_shared<SubVoiceSource>(
          context.engine, sampleRate_, context.maxBlockSize,
          context.engine != nullptr ? context.engine->getContentPath() : std::filesystem::path())) {
    // In the order of the settings table; the null entries are the two keys, which have no
    // Variable here.
    registerSettings(settings, {&fileName_, nullptr, nullptr, &input_});
    SubVoiceLoadThread::instance().add(source_);
    // The keys first, so that they are in place when the file name starts the load.
    applyDescriptionAttribute(context, keyIdAttribute, keyIdId);
    applyDescriptionAttribute(context, keyUuidAttribute, keyUuidId);
    applyDescriptionAttribute(context, fileNameAttribute, fileNameId);
}

// The order matters: remove stops new passes from picking the source up, and close waits for one
// already under way. The load thread may still hold the source, but serve then returns at once.
VAudioNodeXMLLoader::~VAudioNodeXMLLoader() {
    SubVoiceLoadThread::instance().remove(source_.get());
    source_->close();
    subGraph_.reset();
}

std::string_view VAudioNodeXMLLoader::getTypeName() const { return "VAudioNodeXMLLoader"; }

std::string_view VAudioNodeXMLLoader::getVersion() const { return "1.3.0"; }

void VAudioNodeXMLLoader::applyDescriptionAttribute(const NodeConstructorContext& context, std::string_view attribute,
                                                    int id) {
    const auto entry = std::find_if(context.attributes.begin(), context.attributes.end(),
                                    [&](const AttributeEntry& candidate) { return candidate.name == attribute; });
    // Numbers are left alone because they belong to the settings that share these ids.
    if (entry == context.attributes.end() || entry->value.getTag() == AttributeValueVariant::Number) {
        return;
    }
    if (entry->kind != AttributeEntry::Reference) {
        setParameterString(id, entry->value.getText());
        return;
    }
    const std::string& reference = entry->value.getText();
    // A reference is looked up in the enclosing graph and its text read once, here; an unknown
    // name ends the build with an error.
    const parameters::FAudioParam* parameter =
        context.graph != nullptr ? context.graph->findParameter(reference) : nullptr;
    if (parameter == nullptr) {
        throw std::runtime_error("XMLLoader: in parameter " + std::string(attribute) + ", parameter reference " +
                                 reference + " doesn't exist");
    }
    setParameterString(id, parameter->getStringValue(parameters::baseids::value));
}

int VAudioNodeXMLLoader::getParameterId(std::string_view name) const {
    // The node's own names come first, so an exposed parameter with the same name cannot be
    // reached by it.
    if (const int id = FAudioNode::getParameterId(name); id != -1) {
        return id;
    }
    if (subGraph_ != nullptr) {
        const auto& exposed = subGraph_->getExposedParameters();
        for (std::size_t position = 0; position < exposed.size(); ++position) {
            if (exposed[position]->getName() == name) {
                // The third exposed parameter gets firstSubVoiceParameterId + 2. Such an id fits
                // the present graph only and may mean another parameter after a swap.
                return firstSubVoiceParameterId + static_cast<int>(position);
            }
        }
    }
    return -1;
}

// The caller must have checked that there is a graph and that the id is not below
// firstSubVoiceParameterId; a position past the end throws.
parameters::FAudioParam& VAudioNodeXMLLoader::subVoiceParameter(int id) const {
    return *subGraph_->getExposedParameters().at(static_cast<std::size_t>(id - firstSubVoiceParameterId));
}

int VAudioNodeXMLLoader::setParameter(int id, float value) {
    // With a sub-voice the input switch goes to the graph's input target; without one it falls to
    // the base class like other settings.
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
        case keyIdId: source_->setKeyId(text); return id;
        // The leading keyUuidPrefixLength characters are cut off, so the cipher key is derived
        // from the rest.
        case keyUuidId: source_->setKeyUuid(text.substr(keyUuidPrefixLength)); return id;
        default: return -1;
    }
}

// Before the first block the load runs on the calling thread and takes effect on return.
// Afterwards graph and name stay as they are until process swaps the new ones in. A nullopt
// changes nothing.
void VAudioNodeXMLLoader::setFileName(std::string_view fileName) {
    if (playing_) {
        source_->request(fileName);
        return;
    }
    if (std::optional<LoadedSubVoice> loaded = source_->load(fileName)) {
        subGraph_ = std::move(loaded->graph);
        fileName_.value = std::move(loaded->fileName);
    }
}

void VAudioNodeXMLLoader::process(AudioBuffer& buffer) {
    // From here on setFileName no longer loads on the calling thread.
    playing_ = true;
    // Retries a name that met a busy lock; without this it would wait until another name is set.
    source_->forwardRequest();
    source_->exchange(subGraph_, fileName_.value);
    // With no sub-voice the buffer is left as it came, so the signal passes through unchanged.
    if (subGraph_ == nullptr) {
        return;
    }
    // Parameters are advanced and committed before the audio, so that this block is rendered with
    // their new values.
    subGraph_->tickParameters(buffer.frameCount);
    subGraph_->commitParameters();
    subGraph_->process(buffer);
}

void VAudioNodeXMLLoader::processMono(float* samples, std::size_t frames) noexcept {
    AudioBuffer buffer;
    buffer.channelCount = 1;
    buffer.frameCount = static_cast<std::uint32_t>(frames);
    // The buffer points at the caller's samples, so the sub-voice works in place and nothing is
    // copied back.
    buffer.channels[0] = samples;
    process(buffer);
}

void VAudioNodeXMLLoader::processStereo(float* left, float* right, std::size_t frames) noexcept {
    AudioBuffer buffer;
    buffer.channelCount = 2;
    buffer.frameCount = static_cast<std::uint32_t>(frames);
    buffer.channels[0] = left;
    buffer.channels[1] = right;
    process(buffer);
}

}  // namespace kestrane::core::nodes

/*
 * Holds the settings for playing one sound file: numbers arrive through setParameter, texts, the
 * file and marker lists through setParameterEx. It renders no audio itself. Part of the numeric
 * settings also record that they were set, so that isSet can tell a chosen value from an untouched
 * default. Marker lists for single actions fall back on a common list while they are empty.
 */
#include "kestrane/nodes/FilePlayer.hpp"

#include "NodeSettings.hpp"
#include "kestrane/nodes/NodeParameterNames.hpp"
#include "kestrane/nodes/NodeSoundFiles.hpp"

#include <array>
#include <cctype>
#include <string>

namespace kestrane::core::nodes {
namespace {

constexpr std::array<NamedId, 18> ownIds{{{names::itemText, FilePlayer::textId},
                                          {names::soundFile, FilePlayer::fileId},
                                          {names::soundVolume, FilePlayer::volumeId},
                                          {names::itemPitch, FilePlayer::pitchId},
                                          {names::pan, FilePlayer::panId},
                                          {names::itemPlays, FilePlayer::playsId},
                                          {names::soundStart, FilePlayer::startId},
                                          {names::itemEnd, FilePlayer::endId},
                                          {names::soundFadeInCurve, FilePlayer::fadeInCurveId},
                                          {names::fadeInSeconds, FilePlayer::fadeInSecondsId},
                                          {names::soundFadeOutCurve, FilePlayer::fadeOutCurveId},
                                          {names::fadeOutSeconds, FilePlayer::fadeOutSecondsId},
                                          {names::itemMarkers, FilePlayer::markersId},
                                          {names::itemNextMarkers, FilePlayer::nextMarkersId},
                                          {names::itemStopMarkers, FilePlayer::stopMarkersId},
                                          {names::itemRestartMarkers, FilePlayer::restartMarkersId},
                                          {names::playbackRate, FilePlayer::rateId},
                                          {names::playbackTempo, FilePlayer::tempoId}}};

}  // namespace

// Replaces the list with the numbers in a text separated by pipes. The old values are cleared
// first, so an empty text leaves an empty list. One leading letter is dropped: "A0.5|1.25" is read
// as "0.5|1.25", while a second letter would stay in the text.
void parsePipeFloatList(std::string_view text, VariableFloatList& list) {
    list.value.clear();
    if (text.empty()) {
        return;
    }
    // The cast matters because isalpha is undefined for negative values, which a plain char from a
    // UTF-8 byte can have.
    if (std::isalpha(static_cast<unsigned char>(text.front())) != 0) {
        text.remove_prefix(1);
    }
    list.setFromText(text, '|');
}

FilePlayer::FilePlayer() : FilePlayer(NodeConstructorContext{}) {}

FilePlayer::FilePlayer(const NodeConstructorContext& context)
    : FAudioNode(context),
      text_(std::string(names::itemText), ""),
      filePath_(std::string(names::soundFile)),
      volume_(std::string(names::soundVolume), 0.0f, 0.0f, 1.0f),
      pitch_(std::string(names::itemPitch), 1.0f, -48.0f, 48.0f),
      pan_(std::string(names::pan), 0.0f, -1.0f, 1.0f),
      plays_(std::string(names::itemPlays), 1, 1, 4096),
      start_(std::string(names::soundStart), 0.0f, 0.0f, 1.0f),
      end_(std::string(names::itemEnd), 1.0f, 0.0f, 1.0f),
      fadeInCurve_(std::string(names::soundFadeInCurve), 1, 1, 5),
      fadeInSeconds_(std::string(names::fadeInSeconds), 0.002f, 0.001f, 10.0f),
      fadeOutCurve_(std::string(names::soundFadeOutCurve), 1, 1, 5),
      fadeOutSeconds_(std::string(names::fadeOutSeconds), 0.002f, 0.001f, 10.0f),
      markers_(std::string(names::itemMarkers)),
      nextMarkers_(std::string(names::itemNextMarkers)),
      stopMarkers_(std::string(names::itemStopMarkers)),
      restartMarkers_(std::string(names::itemRestartMarkers)),
      rate_(std::string(names::playbackRate), 1.0f, 0.1f, 10.0f),
      tempo_(std::string(names::playbackTempo), 1.0f, 0.1f, 10.0f) {
    registerVariables({&text_, &filePath_, &volume_, &pitch_, &pan_, &plays_, &start_, &end_, &fadeInCurve_, &fadeInSeconds_,
                       &fadeOutCurve_, &fadeOutSeconds_, &markers_, &nextMarkers_, &stopMarkers_, &restartMarkers_});
}

std::string_view FilePlayer::getTypeName() const { return "FilePlayer"; }

std::string_view FilePlayer::getVersion() const { return "2.0.0"; }

// Leaves the buffer as it is.
void FilePlayer::processMono(float*, std::size_t) {}

int FilePlayer::getParameterId(std::string_view name) const {
    return baseOrOwnId(FAudioNode::getParameterId(name), ownIds, name);
}

// The range check comes first because it guards the index into set_. Ids outside the range give
// false, even if their value was changed.
bool FilePlayer::isSet(int id) const { return id >= firstOnceSetId && id <= tempoId && set_[id - firstOnceSetId]; }

// Clamps and stores a numeric setting. Cases that break go on to be marked in set_, those that
// return are stored without a mark. Text, file and marker ids are refused with -1, as is every
// other id not listed.
int FilePlayer::setParameter(int id, float value) {
    switch (id) {
        case volumeId: volume_.setValueClamped(value); break;
        case pitchId: pitch_.setValueClamped(value); break;
        case panId: pan_.setValueClamped(value); break;
        case fadeInCurveId: fadeInCurve_.setValueClamped(value); break;
        case fadeInSecondsId: fadeInSeconds_.setValueClamped(value); break;
        case fadeOutCurveId: fadeOutCurve_.setValueClamped(value); break;
        case fadeOutSecondsId: fadeOutSeconds_.setValueClamped(value); break;
        case rateId: rate_.setValueClamped(value); break;
        case tempoId: tempo_.setValueClamped(value); break;
        // Play count, start and end skip the mark below, so isSet does not turn true through them.
        case playsId: plays_.setValueClamped(value); return id;
        case startId: start_.setValueClamped(value); return id;
        case endId: end_.setValueClamped(value); return id;
        default: return -1;
    }
    // A new case that breaks to here needs an id from firstOnceSetId to tempoId, or the index
    // leaves set_. The mark does not depend on the value: setting the volume to 0, its default,
    // still makes isSet(volumeId) true.
    set_[id - firstOnceSetId] = true;
    return id;
}

// Only the file id uses extra, which then holds the content folder; the other ids ignore it.
int FilePlayer::setParameterEx(int id, std::string_view value, std::string_view extra) {
    switch (id) {
        case textId: text_.value = std::string(value); return id;
        case fileId:
            // Going through u8string makes the path read the folder's bytes as UTF-8 on every
            // platform, where a plain char string would follow the platform's narrow encoding.
            // filePath_ is derived from file_ and has to be updated after it, so that both name
            // the same file.
            file_ = resolveVoiceFile(std::filesystem::path(std::u8string(extra.begin(), extra.end())), value);
            filePath_.value = file_.wstring();
            return id;
        case markersId: parsePipeFloatList(value, markers_); return id;
        case nextMarkersId: parsePipeFloatList(value, nextMarkers_); return id;
        case stopMarkersId: parsePipeFloatList(value, stopMarkers_); return id;
        case restartMarkersId: parsePipeFloatList(value, restartMarkers_); return id;
        default: return -1;
    }
}

// Picks the list for one action and falls back on the common markers when that list is empty. With
// common markers 0.5 and 1.0 and no stop markers, stopMarkersId gives 0.5 and 1.0; sending an
// empty text for an action therefore returns it to the common list. Any id other than next or stop
// is treated as restart. The result refers to a member, so a later setParameterEx can change it
// under the caller.
const std::vector<float>& FilePlayer::markersFor(int actionMarkersId) const {
    const VariableFloatList& own = actionMarkersId == nextMarkersId   ? nextMarkers_
                                   : actionMarkersId == stopMarkersId ? stopMarkers_
                                                                      : restartMarkers_;
    return own.value.empty() ? markers_.value : own.value;
}

}  // namespace kestrane::core::nodes

#include "kestrane/nodes/sources/FilePlayer.hpp"

#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "kestrane/nodes/support/NodeSoundFiles.hpp"
#include "support/NodeSettings.hpp"

#include <array>
#include <cctype>
#include <string>

namespace kestrane::core::nodes {

void parsePipeFloatList(std::string_view text, VariableFloatList& list) {
    list.value.clear();
    if (text.empty()) {
        return;
    }
    if (std::isalpha(static_cast<unsigned char>(text.front())) != 0) {
        text.remove_prefix(1);
    }
    list.setFromText(text, '|');
}

constexpr Setting FilePlayer::settings[] = {
    textSetting(names::itemText, textId),
    fileSetting(names::soundFile, fileId),
    numberSetting(names::soundVolume, volumeId, 0.0f, 1.0f, 0.0f).appliedByNode(),
    numberSetting(names::itemPitch, pitchId, -48.0f, 48.0f, 1.0f).appliedByNode(),
    numberSetting(names::pan, panId, -1.0f, 1.0f, 0.0f).appliedByNode(),
    wholeNumberSetting(names::itemPlays, playsId, 1, 4096, 1).appliedByNode(),
    numberSetting(names::soundStart, startId, 0.0f, 1.0f, 0.0f).appliedByNode(),
    numberSetting(names::itemEnd, endId, 0.0f, 1.0f, 1.0f).appliedByNode(),
    wholeNumberSetting(names::soundFadeInCurve, fadeInCurveId, 1, 5, 1).appliedByNode(),
    numberSetting(names::fadeInSeconds, fadeInSecondsId, 0.001f, 10.0f, 0.002f).appliedByNode(),
    wholeNumberSetting(names::soundFadeOutCurve, fadeOutCurveId, 1, 5, 1).appliedByNode(),
    numberSetting(names::fadeOutSeconds, fadeOutSecondsId, 0.001f, 10.0f, 0.002f).appliedByNode(),
    listSetting(names::itemMarkers, markersId),
    listSetting(names::itemNextMarkers, nextMarkersId),
    listSetting(names::itemStopMarkers, stopMarkersId),
    listSetting(names::itemRestartMarkers, restartMarkersId),
    numberSetting(names::playbackRate, rateId, 0.1f, 10.0f, 1.0f).appliedByNode(),
    numberSetting(names::playbackTempo, tempoId, 0.1f, 10.0f, 1.0f).appliedByNode(),
};

FilePlayer::FilePlayer() : FilePlayer(NodeConstructorContext{}) {}

FilePlayer::FilePlayer(const NodeConstructorContext& context)
    : FAudioNode(context),
      text_(settings[0]),
      filePath_(settings[1]),
      volume_(settings[2]),
      pitch_(settings[3]),
      pan_(settings[4]),
      plays_(settings[5]),
      start_(settings[6]),
      end_(settings[7]),
      fadeInCurve_(settings[8]),
      fadeInSeconds_(settings[9]),
      fadeOutCurve_(settings[10]),
      fadeOutSeconds_(settings[11]),
      markers_(settings[12]),
      nextMarkers_(settings[13]),
      stopMarkers_(settings[14]),
      restartMarkers_(settings[15]),
      rate_(settings[16]),
      tempo_(settings[17]) {
    registerSettings(settings, {&text_, &filePath_, &volume_, &pitch_, &pan_, &plays_, &start_, &end_, &fadeInCurve_,
                                &fadeInSeconds_, &fadeOutCurve_, &fadeOutSeconds_, &markers_, &nextMarkers_,
                                &stopMarkers_, &restartMarkers_, &rate_, &tempo_});
}

std::string_view FilePlayer::getTypeName() const { return "FilePlayer"; }

std::string_view FilePlayer::getVersion() const { return "2.0.0"; }

void FilePlayer::processMono(float*, std::size_t) noexcept {}

bool FilePlayer::isSet(int id) const { return id >= firstOnceSetId && id <= tempoId && set_[id - firstOnceSetId]; }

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
        case playsId: plays_.setValueClamped(value); return id;
        case startId: start_.setValueClamped(value); return id;
        case endId: end_.setValueClamped(value); return id;
        default: return -1;
    }
    set_[id - firstOnceSetId] = true;
    return id;
}

int FilePlayer::setParameterEx(int id, std::string_view value, std::string_view extra) {
    switch (id) {
        case textId: text_.value = std::string(value); return id;
        case fileId:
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

const std::vector<float>& FilePlayer::markersFor(int actionMarkersId) const {
    const VariableFloatList& own = actionMarkersId == nextMarkersId   ? nextMarkers_
                                   : actionMarkersId == stopMarkersId ? stopMarkers_
                                                                      : restartMarkers_;
    return own.value.empty() ? markers_.value : own.value;
}

}  // namespace kestrane::core::nodes

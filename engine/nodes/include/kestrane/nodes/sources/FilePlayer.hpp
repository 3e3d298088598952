#pragma once

#include "kestrane/graph/FAudioNode.hpp"

#include <filesystem>
#include <string_view>

namespace kestrane::core::nodes {

// One sound of a sampler or playlist: its file and the settings of that one item. It makes no sound of
// its own; its owner adds the file to its library and reads the settings on every start. Settings marked
// "once set" replace the owner's value only after they were set on the item.
class FilePlayer final : public FAudioNode {
public:
    static constexpr int textId = 2;
    static constexpr int fileId = 3;
    static constexpr int volumeId = 4;  // once set
    static constexpr int pitchId = 5;   // stored only
    static constexpr int panId = 6;     // once set
    static constexpr int playsId = 7;
    static constexpr int startId = 8;
    static constexpr int endId = 9;
    static constexpr int fadeInCurveId = 10;     // once set
    static constexpr int fadeInSecondsId = 11;   // once set
    static constexpr int fadeOutCurveId = 12;    // once set
    static constexpr int fadeOutSecondsId = 13;  // once set
    static constexpr int markersId = 14;         // for any playlist action without a list of its own
    static constexpr int nextMarkersId = 15;
    static constexpr int stopMarkersId = 16;
    static constexpr int restartMarkersId = 17;
    static constexpr int rateId = 18;   // once set
    static constexpr int tempoId = 19;  // once set

    FilePlayer();
    explicit FilePlayer(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    // The base node's settings are not offered here: ids 0, 1 and 100 answer -1.
    int setParameter(int id, float value) override;
    // 2 text; 3 the file, named relative to `extra` (the content folder the voice loader passes; absolute
    // names and ".." are refused); 14..17 time markers in milliseconds, '|'-separated, an optional leading
    // letter dropped.
    int setParameterEx(int id, std::string_view value, std::string_view extra) override;

    const std::filesystem::path& getFile() const { return file_; }
    // Whether a "once set" setting was set on the item.
    bool isSet(int id) const;
    float volume() const { return volume_.value; }
    float pan() const { return pan_.value; }
    std::int32_t plays() const { return plays_.value; }
    float start() const { return start_.value; }
    float end() const { return end_.value; }
    std::int32_t fadeInCurve() const { return fadeInCurve_.value; }
    float fadeInSeconds() const { return fadeInSeconds_.value; }
    std::int32_t fadeOutCurve() const { return fadeOutCurve_.value; }
    float fadeOutSeconds() const { return fadeOutSeconds_.value; }
    float rate() const { return rate_.value; }
    float tempo() const { return tempo_.value; }
    // The markers of one action's list (id 15..17), or of id 14 when that list is empty.
    const std::vector<float>& markersFor(int actionMarkersId) const;

private:
    static const Setting settings[];
    static constexpr int firstOnceSetId = volumeId;

    VariableString text_;
    VariablePath filePath_;
    VariableFloat volume_;
    VariableFloat pitch_;
    VariableFloat pan_;
    VariableInteger plays_;
    VariableFloat start_;
    VariableFloat end_;
    VariableInteger fadeInCurve_;
    VariableFloat fadeInSeconds_;
    VariableInteger fadeOutCurve_;
    VariableFloat fadeOutSeconds_;
    VariableFloatList markers_;
    VariableFloatList nextMarkers_;
    VariableFloatList stopMarkers_;
    VariableFloatList restartMarkers_;
    VariableFloat rate_;
    VariableFloat tempo_;
    std::filesystem::path file_;
    // One flag per id from volumeId to tempoId.
    bool set_[tempoId - firstOnceSetId + 1] = {};
};

// Fills `list` from a '|'-separated list of numbers; a leading letter (a type mark) is dropped first and an
// empty text empties the list. A piece that is no number throws the conversion's error.
void parsePipeFloatList(std::string_view text, VariableFloatList& list);

}  // namespace kestrane::core::nodes

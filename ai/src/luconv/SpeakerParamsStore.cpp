#include "kestrane/ai/luconv/SpeakerParamsStore.hpp"

#include "kestrane/ai/JsonReaders.hpp"
#include "kestrane/ai/layers/AiNames.hpp"

#include <array>
#include <stdexcept>

namespace kestrane::ai {

namespace statistics = names::speakerStatistics;

void SpeakerParamsStore::parse(const std::u16string& text, const std::wstring& fileName) {
    document_ = parseJsonText(text, fileName);
}

const SpeakerParams& SpeakerParamsStore::get(std::int64_t speakerId) {
    if (document_.is_null()) throw std::runtime_error("class std::runtime_error: get() called before parse()\n");
    if (current_.speakerId == speakerId) return current_;
    const std::string key = std::string(statistics::speakerPrefix) + std::to_string(speakerId);
    const std::wstring wideKey(key.begin(), key.end());
    if (!document_.is_object() || !document_.contains(key)) {
        throw error::KsParseError(error::parseErrorText("speaker params file doesn't contain the speaker id - "),
                                  wideKey);
    }
    const nlohmann::json& node = document_.at(key);
    if (!node.is_object()) {
        throw error::KsParseError(error::parseErrorText("speaker node is not an object - "), wideKey);
    }
    constexpr std::array<std::string_view, 6> labels{statistics::meanF0,       statistics::stdF0,
                                                     statistics::minF0,        statistics::maxF0,
                                                     statistics::meanLoudness, statistics::stdLoudness};
    std::vector<float> values;
    for (const std::string_view label : labels) {
        const std::string name(label);
        if (!node.contains(name)) {
            throw std::runtime_error("class std::runtime_error: speaker node (" + key + " doesn't contain the label " +
                                     name + "\n");
        }
        if (!node.at(name).is_number()) {
            throw std::runtime_error("class std::runtime_error: " + name + " node inside " + key +
                                     " node is not an number\n");
        }
        values.push_back(readJsonFloat(node, name));
    }
    current_ = {speakerId, values[0], values[1], values[2], values[3], values[4], values[5], true, values};
    return current_;
}

}  // namespace kestrane::ai

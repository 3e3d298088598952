#include "kestrane/ai/luconv/SpeakerParamsStore.hpp"

#include "kestrane/ai/JsonReaders.hpp"
#include "kestrane/neural/AiNames.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <stdexcept>

namespace kestrane::ai {

namespace statistics = names::speakerStatistics;

void SpeakerParamsStore::parse(const std::u16string& text, const std::wstring& fileName) {
    document_ = parseJsonText(text, fileName);
}

// A selection runs where the voice runs (the audio thread, inline): a speaker in the document is found and
// copied without allocating once a first record has been served; only refusals build texts.
const SpeakerParams& SpeakerParamsStore::get(std::int64_t speakerId) {
    if (document_.is_null()) throw std::runtime_error("class std::runtime_error: get() called before parse()\n");
    if (current_.speakerId == speakerId) return current_;
    std::array<char, statistics::speakerPrefix.size() + 20> buffer{};
    std::copy(statistics::speakerPrefix.begin(), statistics::speakerPrefix.end(), buffer.begin());
    const char* end = std::to_chars(buffer.data() + statistics::speakerPrefix.size(), buffer.data() + buffer.size(),
                                    speakerId)
                          .ptr;
    const std::string_view key(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
    const auto wideKey = [key] { return std::wstring(key.begin(), key.end()); };
    const auto found = document_.is_object() ? document_.find(key) : document_.end();
    if (found == document_.end()) {
        throw error::KsParseError(error::parseErrorText("speaker params file doesn't contain the speaker id - "),
                                  wideKey());
    }
    const nlohmann::json& node = *found;
    if (!node.is_object()) {
        throw error::KsParseError(error::parseErrorText("speaker node is not an object - "), wideKey());
    }
    constexpr std::array<std::string_view, 6> labels{statistics::meanF0,       statistics::stdF0,
                                                     statistics::minF0,        statistics::maxF0,
                                                     statistics::meanLoudness, statistics::stdLoudness};
    std::array<float, labels.size()> values{};
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const std::string name(labels[i]);  // short enough to need no allocation
        if (!node.contains(name)) {
            throw std::runtime_error("class std::runtime_error: speaker node (" + std::string(key) +
                                     " doesn't contain the label " + name + "\n");
        }
        if (!node.at(name).is_number()) {
            throw std::runtime_error("class std::runtime_error: " + name + " node inside " + std::string(key) +
                                     " node is not an number\n");
        }
        values[i] = readJsonFloat(node, name);
    }
    current_.speakerId = speakerId;
    current_.meanF0 = values[0];
    current_.stdF0 = values[1];
    current_.minF0 = values[2];
    current_.maxF0 = values[3];
    current_.meanLoudness = values[4];
    current_.stdLoudness = values[5];
    current_.valid = true;
    current_.values.assign(values.begin(), values.end());
    return current_;
}

}  // namespace kestrane::ai

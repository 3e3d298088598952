#pragma once

#include "kestrane/json/Json.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrane::ai {

// The six statistics of one speaker as the network is given them.
struct SpeakerParams {
    std::int64_t speakerId = 0;
    float meanF0 = 0.0f;
    float stdF0 = 0.0f;
    float minF0 = 0.0f;
    float maxF0 = 0.0f;
    float meanLoudness = 0.0f;
    float stdLoudness = 0.0f;
    bool valid = false;
    std::vector<float> values;
};

// The speaker-parameters document of a configured voice, serving one speaker's record at a time.
class SpeakerParamsStore {
public:
    void parse(const std::u16string& text, const std::wstring& fileName);
    // The record of speakerId ("speaker_<id>" in the document). The record last served is returned as it
    // is when it already has that id, so speaker 0 before any other is the empty record. A failed load
    // leaves the current record unchanged.
    const SpeakerParams& get(std::int64_t speakerId);
    const SpeakerParams& current() const { return current_; }

private:
    nlohmann::json document_;
    SpeakerParams current_;
};

}  // namespace kestrane::ai

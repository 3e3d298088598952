#pragma once

#include "kestrane/ai/VAudioNodeAiBase.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrane::core::nodes {

inline constexpr char aiVoiceNodeVersion[] = "1.0.1";

// A voice family's graph node: its processor built from the engine rate, the model folder and the model
// descriptor, every other setting of the family left at its default; the family names the class (and its
// version, when it is not the usual one).
template <class TProcessor, const char* TypeName, class TSettings = ai::AiNodeSettings,
          const char* Version = aiVoiceNodeVersion>
class VAudioNodeAiVoice : public VAudioNodeAiBase<TProcessor, TSettings> {
public:
    static constexpr std::string_view typeName = TypeName;

    VAudioNodeAiVoice(float sampleRate, const std::string& modelPath, const std::string& modelDescriptor)
        : VAudioNodeAiBase<TProcessor, TSettings>(static_cast<std::int32_t>(sampleRate),
                                                  settingsFor(sampleRate, modelPath, modelDescriptor)) {}

    std::string_view getTypeName() const override { return typeName; }
    std::string_view getVersion() const override { return Version; }

private:
    static TSettings settingsFor(float sampleRate, const std::string& modelPath, const std::string& modelDescriptor) {
        TSettings settings;
        settings.sampleRate = static_cast<std::int32_t>(sampleRate);
        settings.modelPath = modelPath;
        settings.modelDescriptor = modelDescriptor;
        return settings;
    }
};

}  // namespace kestrane::core::nodes

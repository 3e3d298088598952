/*
 * Puts the engine's C functions behind methods that mostly return a Result, turning a non-zero
 * engine code into a logged Error. Beside the engine a little state is kept: mutex_ guards the
 * listener, the voice id and the content path, while microphoneHeld_ is atomic because process
 * reads it for every block without taking a lock. A held microphone reaches the engine as silence
 * until loadVoice succeeds or the voice changer is switched off. Listener calls are made after
 * mutex_ is released.
 */
#include "kestrane/audioagent/AudioProcessingEngine.hpp"

#include "kestrane/audioagent/EngineError.hpp"
#include "kestrane/graph/VoiceFormatNames.hpp"
#include "kestrane/sdk/Kstr.hpp"
#include "kestrane/sdk/KstrResult.hpp"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <stdexcept>

namespace kestrane::audioagent {
namespace {

constexpr const char* processingLogTag = "AudioProcessingEngine";

struct GainAccess {
    int (*get)(float*);
    int (*set)(float);
    int (*enable)(bool);
};

// In the order of VolumeGainType.
constexpr std::array<GainAccess, 4> gains{{
    {&kstrGetInputVolumeGain, &kstrSetInputVolumeGain, &kstrEnableInputVolumeGain},
    {&kstrGetMonitorVolumeGain, &kstrSetMonitorVolumeGain, &kstrEnableMonitorVolumeGain},
    {&kstrGetStreamingVolumeGain, &kstrSetStreamingVolumeGain, &kstrEnableStreamingVolumeGain},
    {&kstrGetVoiceChangerVolumeGain, &kstrSetVoiceChangerVolumeGain, &kstrEnableVoiceChangerVolumeGain},
}};

// Gives nullptr for a type outside the table, which callers turn into unknownGain. The unsigned
// index makes one comparison enough: 3 finds the last entry, 4 is refused, and -1 would wrap to a
// huge index and be refused too.
const GainAccess* gainAccess(VolumeGainType type) {
    const auto index = static_cast<std::size_t>(type);
    return index < gains.size() ? &gains[index] : nullptr;
}

Error unknownGain(VolumeGainType type) {
    return Error(ErrorCode::InvalidValue, fmt::format("Unknown volume gain type={}", static_cast<int>(type)));
}

// A parameter's description as the engine words it, and the member names the agent's callers read: the
// ranges, the default and the controller of a parameter as its voice declares them.
namespace exposed = core::graphnames::exposed;
// Each pair is the name callers read, then the engine's name for the same member.
// describedForCallers drops a member that has no pair here, so a new engine member stays invisible
// until it is added.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> descriptorMembers{{
    {"value", exposed::value},
    {"default", exposed::defaultValue},
    {"maxvalue", exposed::maximum},
    {"minvalue", exposed::minimum},
    {"typeController", exposed::displayType},
    {"displayNormalized", exposed::showValue},
    {"listOfKeys", exposed::choices},
}};

// Groups (array elements or object members) of name-to-description maps; what is not of that shape is
// passed on as it is, for the caller to refuse.
nlohmann::json describedForCallers(const nlohmann::json& groups) {
    if (!groups.is_array() && !groups.is_object()) {
        return groups;
    }
    nlohmann::json described = groups;
    for (auto& group : described) {
        if (!group.is_object()) {
            continue;
        }
        for (auto& descriptor : group) {
            if (!descriptor.is_object()) {
                continue;
            }
            // Built afresh instead of renamed in place, so unlisted members vanish and a member
            // the engine left out stays absent instead of becoming null. A descriptor holding only
            // exposed::maximum with 12 ends up holding only maxvalue with 12.
            nlohmann::json renamed = nlohmann::json::object();
            for (const auto& [name, engineName] : descriptorMembers) {
                if (const auto member = descriptor.find(std::string(engineName)); member != descriptor.end()) {
                    renamed[name] = *member;
                }
            }
            descriptor = std::move(renamed);
        }
    }
    return described;
}

// The log line holds the description alone; the returned Error also gets the engine's explanation
// of the code, which engineError appends.
Error failed(int code, const std::string& description) {
    spdlog::error("[{}] {}", processingLogTag, description);
    return engineError(code, description);
}

// The engine counts frames in int. A size_t beyond INT32_MAX is capped there, because a plain cast
// could turn it negative; 480 passes unchanged.
int frameCount(std::size_t frames) {
    return static_cast<int>(std::min<std::size_t>(frames, static_cast<std::size_t>(INT32_MAX)));
}

using MonoOutput = int (*)(const float*, float*, int);
using StereoOutput = int (*)(const float*, const float*, float*, float*, int);

// Channels are separate buffers, one pointer each, so the count decides which engine function
// fits. Any count but 1 or 2 is refused before a pointer is read, and output stays untouched.
int readOutput(MonoOutput mono, StereoOutput stereo, const float* const* processed, float* const* output,
               std::size_t channelCount, std::size_t frames) {
    switch (channelCount) {
        case 1: return mono(processed[0], output[0], frameCount(frames));
        case 2: return stereo(processed[0], processed[1], output[0], output[1], frameCount(frames));
        default: return KSTR_INVALID_ARGUMENT;
    }
}

}  // namespace

// When kstrInit fails the constructor throws, so the destructor does not run and kstrDeinit is
// called only after a successful kstrInit.
AudioProcessingEngine::EngineLifetime::EngineLifetime() {
    if (const int code = kstrInit(); code != 0) {
        throw std::runtime_error(fmt::format("Can't initialise the engine: {}", sdk::describeResult(code)));
    }
}

AudioProcessingEngine::EngineLifetime::~EngineLifetime() { kstrDeinit(); }

AudioProcessingEngine::AudioProcessingEngine(std::chrono::milliseconds updatePeriod) : updateTask_(updatePeriod) {
    updateTask_.start();
}

AudioProcessingEngine::~AudioProcessingEngine() { updateTask_.stop(); }

// The pointer is not owned. loadVoice and setVoiceParameter copy it under the lock and call it
// afterwards, so a listener must outlive calls already under way when it is replaced.
void AudioProcessingEngine::setListener(IAudioProcessingListener* listener) {
    {
        std::lock_guard lock(mutex_);
        listener_ = listener;
    }
    soundboard_.setListener(listener);
}

Result<void> AudioProcessingEngine::playSound(const PlaySoundSettings& settings, const nlohmann::json& metrics) {
    return soundboard_.play(settings, metrics);
}

Result<void> AudioProcessingEngine::setSoundVolume(const std::string& id, float volume) {
    return soundboard_.setVolume(id, volume);
}

Result<void> AudioProcessingEngine::setContentPath(const std::filesystem::path& path) {
    std::error_code error;
    // The error_code overload does not throw; a path that can't be examined counts as missing.
    if (!std::filesystem::exists(path, error)) {
        return Error(ErrorCode::PathNotFound, "Path doesn't exist");
    }
    const std::string text = path.string();
    if (const int code = kstrSetContentPath(text.c_str()); code != 0) {
        return failed(code, fmt::format("Can't set the content path={}, error_code={}", text, code));
    }
    if (const int code = kstrSetTempPath(text.c_str()); code != 0) {
        return failed(code, fmt::format("Can't set the temporary path={}, error_code={}", text, code));
    }
    // Stored only once the engine has accepted both paths, so contentPath() never returns one that
    // was refused.
    std::lock_guard lock(mutex_);
    contentPath_ = path;
    return {};
}

std::filesystem::path AudioProcessingEngine::contentPath() const {
    std::lock_guard lock(mutex_);
    return contentPath_;
}

// The steps run from the engine outwards: load, parameters, release of a held microphone, stored
// id, listener. An engine failure returns before the last three, so the previous voice id and any
// hold stay as they were.
Result<void> AudioProcessingEngine::loadVoice(const std::string& voiceId, const std::string& assetId,
                                              const std::string& description, const std::string& key,
                                              const std::optional<VoiceParameterList>& parameters,
                                              const nlohmann::json& metrics) {
    if (const int code = kstrLoadVoice(assetId.c_str(), description.c_str(), key.c_str()); code != 0) {
        return failed(code, fmt::format("Can't load the voice={}, error_code={}", voiceId, code));
    }
    if (parameters) {
        for (const auto& [name, value] : *parameters) {
            if (const int code = kstrSetVoiceParameter(name.c_str(), value); code != 0) {
                return failed(code, fmt::format("Can't set voiceParam={}, error_code={}", name, code));
            }
        }
    }
    spdlog::info("[{}] New voice has loaded, voice_id={}", processingLogTag, voiceId);
    releaseMicrophone("through the voice");
    IAudioProcessingListener* listener = nullptr;
    {
        std::lock_guard lock(mutex_);
        currentVoice_ = voiceId;
        listener = listener_;
    }
    // Called without mutex_, so the listener can call back into methods such as getCurrentVoice
    // that lock it.
    if (listener != nullptr) {
        listener->onVoiceSelected(voiceId, metrics);
    }
    return {};
}

// The id stored by loadVoice takes precedence; the engine's own name for the voice is asked for
// only while no id is stored.
Result<std::string> AudioProcessingEngine::getCurrentVoice() {
    {
        std::lock_guard lock(mutex_);
        if (currentVoice_) {
            return *currentVoice_;
        }
    }
    std::array<char, 1024> name{};
    if (const int code = kstrGetCurrentVoiceName(name.data(), static_cast<int>(name.size())); code != 0) {
        return failed(code, fmt::format("Can't retrive the current selected voice, error_code={}", code));
    }
    return std::string(name.data());
}

Result<nlohmann::json> AudioProcessingEngine::getVoiceParameters() {
    int size = 0;
    if (const int code = kstrGetVoiceParametersSize(&size); code != 0) {
        return failed(code, fmt::format("Can't get parameters size, error_code={}", code));
    }
    // At least one byte is allocated, so a reported size of 0 still gives the engine a real buffer
    // to write to.
    std::string text(static_cast<std::size_t>(std::max(size, 1)), '\0');
    if (const int code = kstrGetVoiceParameters(text.data(), static_cast<int>(text.size())); code != 0) {
        return failed(code, fmt::format("Can't get parameteres, error_code={}", code));
    }
    text.resize(text.find('\0'));
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded()) {
        spdlog::error("[{}] The engine described the voice parameters in text that is not JSON", processingLogTag);
        return Error(ErrorCode::Unexpected, "The voice parameters are not valid JSON");
    }
    return describedForCallers(parsed);
}

Result<void> AudioProcessingEngine::setVoiceParameter(const std::string& name, float value,
                                                      const nlohmann::json& metrics) {
    IAudioProcessingListener* listener = nullptr;
    std::string voice;
    {
        // Listener and voice are taken under one lock, so they match; with no voice loaded the
        // listener gets an empty id.
        std::lock_guard lock(mutex_);
        listener = listener_;
        voice = currentVoice_.value_or("");
    }
    float oldValue = 0.0f;
    // Only the listener needs the old value, so without one the extra engine call is skipped. It
    // has to be read before the new value replaces it, and a failed read returns with the
    // parameter unchanged.
    if (listener != nullptr) {
        if (const int code = kstrGetVoiceParameter(name.c_str(), &oldValue); code != 0) {
            return failed(code, fmt::format("Can't get voiceParam={} , error_code={}", name, code));
        }
    }
    if (const int code = kstrSetVoiceParameter(name.c_str(), value); code != 0) {
        return failed(code, fmt::format("Can't set voiceParam={}, error_code={}", name, code));
    }
    if (listener != nullptr) {
        listener->onVoiceParameterModified(voice, name, oldValue, value, metrics);
    }
    return {};
}

Result<float> AudioProcessingEngine::getVolumeGain(VolumeGainType type) {
    const GainAccess* access = gainAccess(type);
    if (access == nullptr) {
        return unknownGain(type);
    }
    float value = 0.0f;
    if (const int code = access->get(&value); code != 0) {
        return failed(code, fmt::format("getVolumeGain, type={} failed to get value, error_code={}",
                                        static_cast<int>(type), code));
    }
    return value;
}

Result<void> AudioProcessingEngine::setVolumeGain(VolumeGainType type, float value) {
    const GainAccess* access = gainAccess(type);
    if (access == nullptr) {
        return unknownGain(type);
    }
    // The engine's gain stages start disabled: a gain that is set must also apply.
    int code = access->set(value);
    // Only an accepted value switches the stage on; code ends up holding the first failure,
    // whichever call it came from.
    if (code == 0)
        code = access->enable(true);
    if (code != 0) {
        return failed(code, fmt::format("setVolumeGain, type={} failed to set value={}, error_code={}",
                                        static_cast<int>(type), value, code));
    }
    spdlog::info("[{}] Volume gain has been changed for type={}, new_value={}", processingLogTag,
                 static_cast<int>(type), value);
    return {};
}

Result<AiNodeXruns> AudioProcessingEngine::getAiNodeXruns() {
    std::int64_t overruns = 0;
    std::int64_t dropouts = 0;
    if (const int code = kstrGetAiNodeOverruns(&overruns); code != 0) {
        return failed(code, fmt::format("Can't get the AI node's overrun count, error_code={}", code));
    }
    if (const int code = kstrGetAiNodeDropouts(&dropouts); code != 0) {
        return failed(code, fmt::format("Can't get the AI node's dropout count, error_code={}", code));
    }
    AiNodeXruns xruns;
    if (overruns > 0 && dropouts > 0) {
        xruns.overruns.resize(static_cast<std::size_t>(overruns));
        xruns.dropouts.resize(static_cast<std::size_t>(dropouts));
        if (const int code = kstrGetAiNodeXrunTimestamps(xruns.overruns.data(), static_cast<int>(overruns),
                                                         xruns.dropouts.data(), static_cast<int>(dropouts));
            code != 0) {
            return failed(code, fmt::format("Can't get the AI node's xrun time stamps, error_code={}", code));
        }
    }
    return xruns;
}

Result<bool> AudioProcessingEngine::isVoiceChangerEnabled() {
    bool bypass = false;
    if (const int code = kstrGetBypass(&bypass); code != 0) {
        return failed(code, fmt::format("Can't tell whether the voice changer is enabled, error_code={}", code));
    }
    // The engine speaks of bypass, the opposite of enabled: bypass true means the voice changer is
    // off.
    return !bypass;
}

Result<void> AudioProcessingEngine::setVoiceChangerEnabled(bool enabled) {
    if (const int code = kstrSetBypass(!enabled); code != 0) {
        return failed(code, fmt::format("Can't switch the voice changer {}, error_code={}", enabled ? "on" : "off", code));
    }
    spdlog::info("[{}] Voice changer switched {}", processingLogTag, enabled ? "on" : "off");
    // With the voice changer off there is no voice to wait for, so a hold would silence the
    // microphone for no reason. Switching on does not bring an earlier hold back.
    if (!enabled) {
        releaseMicrophone("as it is, with no voice");
    }
    return {};
}

Result<bool> AudioProcessingEngine::isMicMuted() {
    bool muted = false;
    if (const int code = kstrIsMicMuted(&muted); code != 0) {
        return failed(code, fmt::format("Can't tell whether the microphone is muted, error_code={}", code));
    }
    return muted;
}

Result<void> AudioProcessingEngine::setMicMuted(bool muted) {
    if (const int code = kstrSetMuteMic(muted); code != 0) {
        return failed(code, fmt::format("Can't {} the microphone, error_code={}", muted ? "mute" : "unmute", code));
    }
    spdlog::info("[{}] Microphone {}", processingLogTag, muted ? "muted" : "unmuted");
    return {};
}

Result<void> AudioProcessingEngine::setBackgroundSoundsEnabled(bool enabled) {
    if (const int code = kstrEnableBackgroundSounds(enabled); code != 0) {
        return failed(code,
                      fmt::format("Can't switch the background sounds {}, error_code={}", enabled ? "on" : "off", code));
    }
    backgroundSounds_.store(enabled);
    spdlog::info("[{}] Background sounds switched {}", processingLogTag, enabled ? "on" : "off");
    return {};
}

Result<void> AudioProcessingEngine::stopAllSounds() { return soundboard_.stopAll(); }

// Hands back the raw engine code without logging, as process does. A float holds whole numbers
// exactly up to 16,777,216, so rates such as 48000 arrive unrounded.
int AudioProcessingEngine::setSampleRate(std::uint32_t sampleRate) {
    return kstrSetSampleRate(static_cast<float>(sampleRate));
}

// Holds even when a voice is already loaded, unlike holdUnlessVoicePlays.
void AudioProcessingEngine::holdMicrophoneUntilVoice() { microphoneHeld_.store(true); }

// True only for the call that switched the hold on: exchange returns the earlier state, so of two
// simultaneous callers at most one gets true. False means either that a voice is loaded or that
// the hold was already on.
bool AudioProcessingEngine::holdUnlessVoicePlays() {
    {
        std::lock_guard lock(mutex_);
        if (currentVoice_)
            return false;  // the voice there is heard until the chosen one loads, and after one that fails
    }
    return !microphoneHeld_.exchange(true);
}

void AudioProcessingEngine::holdMicrophoneWhileVoiceWaits() {
    // Logged on the change only, so repeated requests during one wait give one line.
    if (holdUnlessVoicePlays())
        spdlog::info("[{}] The microphone carries silence while the chosen voice waits", processingLogTag);
}

void AudioProcessingEngine::holdMicrophoneAfterFailedVoice() {
    // The result doesn't matter here: a hold set earlier by holdMicrophoneWhileVoiceWaits would
    // give false, yet the message still applies, so the flag itself is tested.
    holdUnlessVoicePlays();
    if (microphoneHeld_.load())
        spdlog::info("[{}] The chosen voice did not load: the microphone carries silence until a voice loads or the "
                     "voice changer is switched off (\"No voice\")",
                     processingLogTag);
}

void AudioProcessingEngine::releaseMicrophone(std::string_view how) {
    // exchange clears the hold and tells whether there was one, so a release with nothing held
    // changes and logs nothing.
    if (microphoneHeld_.exchange(false))
        spdlog::info("[{}] The microphone is heard again, {}", processingLogTag, how);
}

// Works on the caller's buffers. While held they are overwritten with zeros and still passed to
// the engine, so its processing keeps running and only the microphone's signal is missing.
int AudioProcessingEngine::process(float* const* channels, std::size_t channelCount, std::size_t frames) {
    // Relaxed order is enough because the flag publishes no other data; a change simply takes
    // effect on a later block.
    if (microphoneHeld_.load(std::memory_order_relaxed)) {
        for (std::size_t channel = 0; channel < channelCount; ++channel) {
            std::fill_n(channels[channel], frames, 0.0f);
        }
    }
    switch (channelCount) {
        case 1: return kstrProcessMonoBuffer(channels[0], frameCount(frames));
        case 2: return kstrProcessStereoBuffer(channels[0], channels[1], frameCount(frames));
        default: return KSTR_INVALID_ARGUMENT;
    }
}

int AudioProcessingEngine::readStreamingOutput(const float* const* processed, float* const* output,
                                               std::size_t channelCount, std::size_t frames) {
    return readOutput(&kstrGetStreamingAudioOutput, &kstrGetStreamingAudioStereoOutput, processed, output, channelCount,
                      frames);
}

// Takes the same path as readStreamingOutput through the monitor functions, so it has the same
// limit of one or two channels.
int AudioProcessingEngine::readMonitorOutput(const float* const* processed, float* const* output,
                                             std::size_t channelCount, std::size_t frames) {
    return readOutput(&kstrGetMonitorAudioOutput, &kstrGetMonitorAudioStereoOutput, processed, output, channelCount,
                      frames);
}

}  // namespace kestrane::audioagent

#include "kestrane/audioagent/service/PlaySoundMessageHandler.hpp"

#include "kestrane/audioagent/AudioProcessingEngine.hpp"
#include "kestrane/audioagent/service/AssetFileName.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>

namespace kestrane::audioagent {

namespace bus = agents::bus;
using nlohmann::json;

namespace {

struct BoolOption {
    std::string_view key;
    bool PlaySoundOptions::*field;
};

constexpr std::array<BoolOption, 6> kMessageBoolOptions{{{"loop", &PlaySoundOptions::loop},
                                                        {"muteOtherSounds", &PlaySoundOptions::muteOtherSounds},
                                                        {"muteVoice", &PlaySoundOptions::muteVoice},
                                                        {"fade", &PlaySoundOptions::fade},
                                                        {"sendToVAC", &PlaySoundOptions::sendToVAC},
                                                        {"stopOtherSounds", &PlaySoundOptions::stopOtherSounds}}};

constexpr std::array<BoolOption, 4> kContentBoolOptions{{{"loop", &PlaySoundOptions::loop},
                                                        {"muteOtherSounds", &PlaySoundOptions::muteOtherSounds},
                                                        {"muteVoice", &PlaySoundOptions::muteVoice},
                                                        {"stopOtherSounds", &PlaySoundOptions::stopOtherSounds}}};

std::filesystem::path utf8Path(const std::string& text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string forwardSlashes(const std::filesystem::path& path)
{
    const auto text = path.u8string();
    std::string shown(text.begin(), text.end());
    std::replace(shown.begin(), shown.end(), '\\', '/');
    return shown;
}

}  // namespace

Result<ParsedPlaySound> parsePlaySoundSettings(const json& object)
{
    try {
        ParsedPlaySound parsed;
        parsed.settings.id = valueOrThrow(readRequiredText(object, "id"));
        if (auto reproductionId = readRequiredText(object, "reproductionId")) {
            parsed.settings.reproductionId = std::move(reproductionId.value());
        } else if (reproductionId.error().code != static_cast<std::int32_t>(ErrorCode::MissingMember)) {
            return reproductionId.error();
        }
        if (object.contains("path")) {
            auto path = utf8Path(valueOrThrow(readRequiredText(object, "path")));
            if (!std::filesystem::exists(path)) return Error{ErrorCode::PathNotFound, "Provided filepath doesn't exist on disk"};
            parsed.settings.path = std::move(path);
        }
        PlaySoundOptions& options = parsed.settings.options;
        if (object.contains("volume")) {
            options.volume = valueOrThrow(readRequiredFloat(object, "volume"));
            parsed.optionsGiven = true;
        }
        for (const auto& option : kMessageBoolOptions) {
            if (!object.contains(option.key)) continue;
            options.*option.field = valueOrThrow(readRequiredBool(object, option.key));
            parsed.optionsGiven = true;
        }
        return parsed;
    } catch (const Error& error) {
        return error;
    }
}

std::filesystem::path findAudioAssetFileName(const AgentMessage& reply)
{
    const json assets = reply.objectValue("assets", nullptr);
    if (!assets.is_array()) throw Error{ErrorCode::MissingMember, "Can't find an `assets` array argument in the message!"};
    std::string name;
    for (const json& asset : assets) {
        if (!asset.is_object()) throw json::type_error::create(302, std::string("type must be object, but is ") + asset.type_name(), &asset);
        const auto type = asset.find("type");
        if (type == asset.end() || *type != "audio") continue;
        name = asset.at("name").get<std::string>();
        break;
    }
    if (name.empty()) throw Error{ErrorCode::MissingMember, "Can't find a `fileName` argument in the message!"};
    return confinedAssetName(name);
}

PlaySoundOptions parseContentSoundOptions(const json& options)
{
    PlaySoundOptions parsed;
    parsed.volume = valueOrThrow(readRequiredFloat(options, "volume"));
    for (const auto& option : kContentBoolOptions) parsed.*option.field = valueOrThrow(readRequiredBool(options, option.key));
    const auto modeText = valueOrThrow(readRequiredText(options, "reproductionMode"));
    const auto mode = parseReproductionMode(modeText);
    if (!mode) throw Error{ErrorCode::Unsupported, "Unsupported reproduction mode: " + modeText};
    parsed.reproductionMode = *mode;
    return parsed;
}

std::optional<bus::Message> PlaySoundMessageHandler::body(const AgentMessage& request)
{
    auto parsed = parsePlaySoundSettings(*request.object);
    if (!parsed) return makeErrorReply(request, parsed.error());
    auto& [settings, optionsGiven] = parsed.value();
    if (!settings.path.empty() && std::filesystem::exists(settings.path)) return playSound(settings, request);

    spdlog::trace("The sound path hasn't been provided, sending command to CDSA, sound_id={}", settings.id);
    const auto requestId = content_.getResourceAsync(
        settings.id, [this, request, settings, optionsGiven = optionsGiven](Result<AgentMessage> reply) {
            onResourceAssets(request, settings, optionsGiven, std::move(reply));
        });
    if (!requestId) return makeErrorReply(request, {ErrorCode::DeviceOrStreamFailure, "Can't send getResourceAssets message to CDSA"});
    return std::nullopt;
}

bus::Message PlaySoundMessageHandler::playSound(const PlaySoundSettings& settings, const AgentMessage& request)
{
    const auto played = engine_.playSound(settings, request.objectValue("forwardedMetrics", nullptr));
    return played ? makeReply(request) : makeErrorReply(request, played.error());
}

void PlaySoundMessageHandler::onResourceAssets(const AgentMessage& request, PlaySoundSettings settings,
                                               bool optionsGiven, Result<AgentMessage> reply)
{
    try {
        const AgentMessage& assets = valueOrThrow(std::move(reply));
        settings.path = engine_.contentPath() / findAudioAssetFileName(assets);
        if (!optionsGiven) {
            const json options = assets.objectValue("options", nullptr);
            if (!options.is_object()) throw Error{ErrorCode::MissingMember, "Can't find a `options` object argument in the message!"};
            settings.options = parseContentSoundOptions(options);
        }
        spdlog::debug("Playing the sound, id={}, path={}", settings.id, forwardSlashes(settings.path));
        sender_.send(playSound(settings, request));
    } catch (...) {
        sender_.send(replyToFailure(request, std::current_exception()));
    }
}

std::optional<bus::Message> UpdateSoundVolumeMessageHandler::body(const AgentMessage& request)
{
    const auto id = valueOrThrow(readRequiredText(*request.object, "id"));
    const auto volume = valueOrThrow(readRequiredFloat(*request.object, "volume"));
    const auto set = engine_.setSoundVolume(id, volume);
    return set ? makeReply(request) : makeErrorReply(request, set.error());
}

}  // namespace kestrane::audioagent

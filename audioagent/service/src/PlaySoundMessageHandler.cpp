#include "kestrane/audioagent/service/PlaySoundMessageHandler.hpp"

#include "kestrane/audioagent/AudioProcessingEngine.hpp"
#include "kestrane/audioagent/service/AssetFileName.hpp"
#include "kestrane/sdk/KstrResult.hpp"
#include "kestrane/soundboard/SoundLimits.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <functional>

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

std::filesystem::path utf8Path(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string forwardSlashes(const std::filesystem::path& path) {
    const auto text = path.u8string();
    std::string shown(text.begin(), text.end());
    std::replace(shown.begin(), shown.end(), '\\', '/');
    return shown;
}

// Runs `work` on the queue and sends the reply it makes (or the reply to what it throws); empty once
// queued, the refusal when the queue is full.
std::optional<bus::Message> answerFromQueue(SoundRequestQueue& queue, MessageSender& sender,
                                            const AgentMessage& request,
                                            std::function<bus::Message(const AgentMessage&)> work) {
    AgentMessage queued = request;
    queued.rawData.clear();
    const bool posted = queue.post([&sender, queued = std::move(queued), work = std::move(work)] {
        try {
            sender.send(work(queued));
        } catch (...) {
            sender.send(AgentMessageHandler::replyToFailure(queued, std::current_exception()));
        }
    });
    if (posted)
        return std::nullopt;
    return AgentMessageHandler::makeErrorReply(
        request,
        {ErrorCode::Unexpected, fmt::format("Too many sound requests are waiting (at most {}); try again later",
                                            SoundRequestQueue::maxWaiting)});
}

}  // namespace

Result<ParsedPlaySound> parsePlaySoundSettings(const json& object) {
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
            if (!std::filesystem::exists(path))
                return Error{ErrorCode::PathNotFound, "Provided filepath doesn't exist on disk"};
            parsed.settings.path = std::move(path);
        }
        PlaySoundOptions& options = parsed.settings.options;
        if (object.contains("volume")) {
            options.volume = valueOrThrow(readRequiredFloat(object, "volume"));
            parsed.optionsGiven = true;
        }
        for (const auto& option : kMessageBoolOptions) {
            if (!object.contains(option.key))
                continue;
            options.*option.field = valueOrThrow(readRequiredBool(object, option.key));
            parsed.optionsGiven = true;
        }
        return parsed;
    } catch (const Error& error) {
        return error;
    }
}

std::filesystem::path findAudioAssetFileName(const AgentMessage& reply) {
    const json assets = reply.objectValue("assets", nullptr);
    if (!assets.is_array())
        throw Error{ErrorCode::MissingMember, "Can't find an `assets` array argument in the message!"};
    std::string name;
    for (const json& asset : assets) {
        if (!asset.is_object())
            throw json::type_error::create(302, std::string("type must be object, but is ") + asset.type_name(),
                                           &asset);
        const auto type = asset.find("type");
        if (type == asset.end() || *type != "audio")
            continue;
        name = asset.at("name").get<std::string>();
        break;
    }
    if (name.empty())
        throw Error{ErrorCode::MissingMember, "Can't find a `fileName` argument in the message!"};
    return confinedAssetName(name);
}

PlaySoundOptions parseContentSoundOptions(const json& options) {
    PlaySoundOptions parsed;
    parsed.volume = valueOrThrow(readRequiredFloat(options, "volume"));
    for (const auto& option : kContentBoolOptions)
        parsed.*option.field = valueOrThrow(readRequiredBool(options, option.key));
    const auto modeText = valueOrThrow(readRequiredText(options, "reproductionMode"));
    const auto mode = parseReproductionMode(modeText);
    if (!mode)
        throw Error{ErrorCode::Unsupported, "Unsupported reproduction mode: " + modeText};
    parsed.reproductionMode = *mode;
    return parsed;
}

std::optional<bus::Message> PlaySoundMessageHandler::body(const AgentMessage& request) {
    auto parsed = parsePlaySoundSettings(*request.object);
    if (!parsed)
        return makeErrorReply(request, parsed.error());
    auto& [settings, optionsGiven] = parsed.value();
    if (!settings.path.empty() && std::filesystem::exists(settings.path))
        return queuePlay(settings, request);

    spdlog::trace("The sound path hasn't been provided, sending command to CDSA, sound_id={}", settings.id);
    const auto requestId = content_.getResourceAsync(
        settings.id, [this, request, settings, optionsGiven = optionsGiven](Result<AgentMessage> reply) {
            onResourceAssets(request, settings, optionsGiven, std::move(reply));
        });
    if (!requestId)
        return makeErrorReply(request,
                              {ErrorCode::DeviceOrStreamFailure, "Can't send getResourceAssets message to CDSA"});
    return std::nullopt;
}

std::optional<bus::Message> PlaySoundMessageHandler::queuePlay(const PlaySoundSettings& settings,
                                                               const AgentMessage& request) {
    return answerFromQueue(queue_, sender_, request, [&engine = engine_, settings](const AgentMessage& queued) {
        const auto played = engine.playSound(settings, queued.objectValue("forwardedMetrics", nullptr));
        if (played)
            return makeReply(queued);
        Error error = played.error();
        // The engine logs why; the sender learns at least what the soundboard refuses.
        if (error.code == sdk::KSTR_SOUNDBOARD_FAILED) {
            error.description += fmt::format(
                " (a missing or damaged file, no known sound format, or a sound longer than the "
                "limit of {} samples)",
                soundboard::maxDecodedSamples);
        }
        return makeErrorReply(queued, error);
    });
}

void PlaySoundMessageHandler::onResourceAssets(const AgentMessage& request, PlaySoundSettings settings,
                                               bool optionsGiven, Result<AgentMessage> reply) {
    try {
        const AgentMessage& assets = valueOrThrow(std::move(reply));
        settings.path = engine_.contentPath() / findAudioAssetFileName(assets);
        if (!optionsGiven) {
            const json options = assets.objectValue("options", nullptr);
            if (!options.is_object())
                throw Error{ErrorCode::MissingMember, "Can't find a `options` object argument in the message!"};
            settings.options = parseContentSoundOptions(options);
        }
        spdlog::debug("Playing the sound, id={}, path={}", settings.id, forwardSlashes(settings.path));
        if (auto refused = queuePlay(settings, request))
            sender_.send(std::move(*refused));
    } catch (...) {
        sender_.send(replyToFailure(request, std::current_exception()));
    }
}

std::optional<bus::Message> UpdateSoundVolumeMessageHandler::body(const AgentMessage& request) {
    const auto id = valueOrThrow(readRequiredText(*request.object, "id"));
    const auto volume = valueOrThrow(readRequiredFloat(*request.object, "volume"));
    return answerFromQueue(queue_, sender_, request, [&engine = engine_, id, volume](const AgentMessage& queued) {
        const auto set = engine.setSoundVolume(id, volume);
        if (set)
            return makeReply(queued);
        // Answered as refused all the same, but a volume moved while the sound is not playing is no failure.
        if (set.error().code == KSTR_SOUND_NOT_FOUND) {
            spdlog::info("updateSoundVolume, id={}: {}", queued.id.text(), set.error().description);
            auto reply = makeReplyMessage(queued);
            return withError(reply, set.error());
        }
        return makeErrorReply(queued, set.error());
    });
}

}  // namespace kestrane::audioagent

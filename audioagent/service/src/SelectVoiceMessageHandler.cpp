#include "kestrane/audioagent/service/SelectVoiceMessageHandler.hpp"

#include "kestrane/audioagent/service/TaggedLog.hpp"
#include "kestrane/audioagent/service/VoiceContentFiles.hpp"
#include "kestrane/bus/CrashReporter.hpp"

#include <spdlog/spdlog.h>

namespace kestrane::audioagent {

namespace bus = agents::bus;
using nlohmann::json;

namespace {

constexpr std::string_view kSelectVoiceTag = "SelectVoiceMessageHandler";

// Elements of an array in order, member values of an object in key order, any other value as one element.
VoiceParameterList readPairs(const json& value) {
    VoiceParameterList pairs;
    const auto add = [&pairs](const json& element) {
        if (!element.is_object())
            throw json::type_error::create(302, std::string("type must be object, but is ") + element.type_name(),
                                           &element);
        const json& number = element.at("value");
        if (!number.is_number() && !number.is_boolean()) {
            throw json::type_error::create(302, std::string("type must be number, but is ") + number.type_name(),
                                           &number);
        }
        pairs.emplace_back(element.at("name").get<std::string>(), number.get<float>());
    };
    if (value.is_null())
        return pairs;
    if (value.is_array() || value.is_object()) {
        for (const json& element : value)
            add(element);
    } else {
        add(value);
    }
    return pairs;
}

std::string describePairs(const VoiceParameterList& pairs) {
    std::string text;
    for (const auto& [name, value] : pairs)
        text += fmt::format("[name:'{}', value:{}]", name, value);
    return text;
}

// The index of the raw data part holding the description, checked against the parts there are.
std::size_t rawDataIndex(const json& asset, std::size_t partCount) {
    const json& index = asset.at("rawDataIndex");
    if (!index.is_number() && !index.is_boolean()) {
        throw json::type_error::create(302, std::string("type must be number, but is ") + index.type_name(), &index);
    }
    const double value = index.is_boolean() ? (index.get<bool>() ? 1.0 : 0.0) : index.get<double>();
    if (!(value >= 0.0 && value < static_cast<double>(partCount))) {
        throw Error{ErrorCode::InvalidValue,
                    fmt::format("The voice's rawDataIndex={} names no raw data part of the message", index.dump())};
    }
    return static_cast<std::size_t>(value);
}

}  // namespace

Result<VoiceParameterList> parseVoiceParameters(const json& value) {
    try {
        return readPairs(value);
    } catch (const json::exception& error) {
        return Error{ErrorCode::InvalidValue,
                     fmt::format("Can't parse JSON value with key={}, error={}", "voiceParameters", error.what())};
    }
}

VoiceParameterList parseContentVoiceParameters(const std::string& voiceId, const json& parameters) {
    try {
        return readPairs(parameters);
    } catch (const json::exception& error) {
        const auto text = fmt::format("Can't parse voice parameters from CDS, wrong format, voiceId={}, error={}",
                                      voiceId, error.what());
        logTagged(spdlog::level::err, kSelectVoiceTag, "{}", text);
        bus::CrashReporter::captureException("Can't parse voice parameters from CDS", text);
        return {};
    }
}

SelectVoiceMessageHandler::~SelectVoiceMessageHandler() {
    if (pending_)
        content_.cancelRequest(pending_->requestId);
}

std::optional<bus::Message> SelectVoiceMessageHandler::body(const AgentMessage& request) {
    const auto id = readRequiredText(*request.object, "id");
    if (!id)
        return makeErrorReply(request, id.error());
    std::optional<VoiceParameterList> parameters;
    if (request.object->contains("voiceParameters")) {
        auto parsed = parseVoiceParameters(request.object->at("voiceParameters"));
        if (!parsed)
            return makeErrorReply(request, parsed.error());
        parameters = std::move(parsed.value());
    }
    if (request.rawData.empty())
        return requestVoiceResource(id.value(), parameters, request);

    supersedePending();
    const auto& part = request.rawData.front();
    VoiceToLoad voice{id.value(),
                      id.value(),
                      id.value(),
                      std::string(part.begin(), part.end()),
                      parameters.value_or(VoiceParameterList{}),
                      request};
    if (mayNameContentFiles(voice.description)) {
        loadWhenFolderKnown(std::move(voice));
    } else {
        loadVoice(voice);
    }
    return std::nullopt;
}

std::optional<bus::Message> SelectVoiceMessageHandler::requestVoiceResource(
    const std::string& voiceId, const std::optional<VoiceParameterList>& parameters, const AgentMessage& request) {
    const auto requestId =
        content_.getResourceAsync(voiceId, [this, request, voiceId, parameters](Result<AgentMessage> reply) {
            onResourceAssets(request, voiceId, parameters, std::move(reply));
        });
    if (!requestId)
        return makeErrorReply(request,
                              {ErrorCode::DeviceOrStreamFailure, "Can't send getResourceAssets message to CDSA"});
    supersedePending();
    pending_ = PendingSelection{*requestId, request};
    engine_.holdMicrophoneWhileVoiceWaits();
    return std::nullopt;
}

void SelectVoiceMessageHandler::supersedePending() {
    const Error superseded{ErrorCode::Cancelled, "The voice selection was superseded by a later one"};
    if (waitingForFolder_) {
        ++folderWaitTicket_;
        sender_.send(makeErrorReply(*waitingForFolder_, superseded));
        waitingForFolder_.reset();
    }
    if (!pending_)
        return;
    content_.cancelRequest(pending_->requestId);
    sender_.send(makeErrorReply(pending_->request, superseded));
    pending_.reset();
}

void SelectVoiceMessageHandler::loadWhenFolderKnown(VoiceToLoad voice) {
    const auto ticket = ++folderWaitTicket_;
    waitingForFolder_ = voice.request;
    engine_.holdMicrophoneWhileVoiceWaits();
    content_.whenAssetsFolderKnown([this, alive = std::weak_ptr<bool>(alive_), ticket, voice = std::move(voice)] {
        if (alive.expired() || ticket != folderWaitTicket_)
            return;  // superseded, or the handler has ended
        waitingForFolder_.reset();
        loadVoice(voice);
    });
}

void SelectVoiceMessageHandler::onResourceAssets(const AgentMessage& request, const std::string& voiceId,
                                                 const std::optional<VoiceParameterList>& parameters,
                                                 Result<AgentMessage> reply) {
    pending_.reset();
    try {
        const AgentMessage& assets = valueOrThrow(std::move(reply));
        const json list = assets.objectValue("assets", nullptr);
        if (!list.is_array())
            throw Error{ErrorCode::MissingMember, "Can't find an `assets` array argument in the message!"};
        const json* xml = nullptr;
        for (const json& asset : list) {
            if (!asset.is_object())
                throw json::type_error::create(302, std::string("type must be object, but is ") + asset.type_name(),
                                               &asset);
            if (const auto type = asset.find("type"); type != asset.end() && *type == "xml") {
                xml = &asset;
                break;
            }
        }
        if (xml == nullptr)
            throw Error{ErrorCode::MissingMember, "Can't find an `xml` assets in assets array!"};
        const auto& part = assets.rawData[rawDataIndex(*xml, assets.rawData.size())];
        const auto assetId = xml->at("id").get<std::string>();
        const auto assetName = xml->at("name").get<std::string>();

        const json contentParameters = assets.objectValue("parameters", nullptr);
        VoiceParameterList merged;
        if (contentParameters.is_array()) {
            merged = parseContentVoiceParameters(voiceId, contentParameters);
        } else {
            spdlog::warn("Can't find voice parameters received from CDS for the voice={}", voiceId);
        }
        if (parameters)
            merged.insert(merged.end(), parameters->begin(), parameters->end());
        loadWhenFolderKnown(
            {voiceId, assetId, assetName, std::string(part.begin(), part.end()), std::move(merged), request});
    } catch (...) {
        keepTheCallOffTheRawMicrophone();
        sender_.send(replyToFailure(request, std::current_exception()));
    }
}

void SelectVoiceMessageHandler::keepTheCallOffTheRawMicrophone() {
    if (!pending_ && !waitingForFolder_)
        engine_.holdMicrophoneAfterFailedVoice();
}

void SelectVoiceMessageHandler::loadVoice(const VoiceToLoad& voice) {
    const auto text = describePairs(voice.parameters);
    const auto loaded = engine_.loadVoice(voice.voiceId, voice.assetId, voice.description, content_.apiKey(),
                                          voice.parameters, voice.request.objectValue("forwardedMetrics", nullptr));
    if (!loaded) {
        keepTheCallOffTheRawMicrophone();
        sender_.send(makeErrorReply(voice.request, loaded.error()));
        return;
    }
    const auto line =
        fmt::format("Successfully loaded the voice={}, id={}, parameters={}", voice.assetName, voice.assetId, text);
    spdlog::info("{}", line);
    bus::CrashReporter::addBreadcrumb(line);
    sender_.send(makeReply(voice.request));
}

}  // namespace kestrane::audioagent

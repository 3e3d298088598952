#pragma once

#include "ServerRig.hpp"
#include "kestrane/services/errors/BaseException.hpp"
#include "kestrane/services/websocket/control_api/ControlApiDataRequester.hpp"

#include <chrono>
#include <memory>
#include <utility>
#include <vector>

namespace kestrane::wstest {

// A controller's reply channel that keeps what it is sent, or throws as a gone controller's does.
class RecordingSender final : public ws::IWebSocketMessageSender {
public:
    void sendClientResponse(const json& response) override {
        if (gone)
            throw except::WebSocketMessageSenderException(except::ErrorCode::WebSocketNoConnection, "gone");
        replies.push_back(response);
    }
    std::string getClientId() override { return "client"; }

    bool gone = false;
    std::vector<json> replies;
};

// A clock the test moves by hand.
struct ManualClock {
    std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
};

// The request dispatcher on its own, with what it pushes and sends kept.
struct RequesterRig {
    explicit RequesterRig(ws::control_api::RequesterEnvironment environment = {}) {
        qtApplication();
        if (!environment.userId)
            environment.userId = [] { return std::string(); };
        environment.clock = [clock = clock] { return clock->now; };
        requester = std::make_unique<ws::control_api::ControlApiDataRequester>(&bus, std::move(environment));
        // The engine's states, asked for as the requester starts: what the tests look at comes after.
        startQueries = std::exchange(bus.sent, {});
        QObject::connect(requester.get(), &ws::control_api::ControlApiDataRequester::broadcastResponse,
                         [this](json event, std::string path) {
                             EXPECT_EQ(path, "/v1");
                             pushes.push_back(std::move(event));
                         });
    }

    // The replies to one request from a controller.
    std::vector<json> ask(const json& message) {
        sender->replies.clear();
        requester->requestData({"/v1", message, sender});
        return sender->replies;
    }

    // Sent bus commands of one type.
    std::vector<json> sentOfType(const std::string& type) const {
        std::vector<json> found;
        for (const auto& message : bus.sent)
            if (message.value("type", "") == type)
                found.push_back(message);
        return found;
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    RecordingBus bus;
    std::vector<json> startQueries;
    std::shared_ptr<RecordingSender> sender = std::make_shared<RecordingSender>();
    std::unique_ptr<ws::control_api::ControlApiDataRequester> requester;
    std::vector<json> pushes;
};

inline json resources(json collections, std::optional<std::string> version = std::nullopt) {
    json object{{"collections", std::move(collections)}};
    if (version)
        object["version"] = *version;
    return {{"type", "GetAllResources"}, {"object", std::move(object)}};
}

inline json iconAsset(const std::string& id, const std::string& name) {
    return {{"type", "icon"}, {"url", "https://cdn.example/" + id}, {"id", id}, {"hash", "hash-" + id}, {"name", name}};
}

inline json options(const std::string& mode, double volume = 0.5) {
    return {{"loop", true}, {"muteOtherSounds", false}, {"muteVoice", true}, {"reproductionMode", mode},
            {"stopOtherSounds", false}, {"volume", volume}};
}

}  // namespace kestrane::wstest

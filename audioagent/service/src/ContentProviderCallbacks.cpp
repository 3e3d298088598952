#include "kestrane/audioagent/service/ContentProviderCallbacks.hpp"

#include "kestrane/audioagent/service/CallbackHandler.hpp"
#include "kestrane/bus/BusNames.hpp"
#include "kestrane/bus/PayloadMembers.hpp"

namespace kestrane::audioagent {

namespace bus = agents::bus;

bool registerContentProviderCallbacks(bus::IMessagesControllerImpl& controller, ContentProvider& content) {
    const auto forward = [&content](void (ContentProvider::*member)(const bus::Message&)) {
        return [&content, member](const bus::Message& message) -> std::optional<bus::Message> {
            (content.*member)(message);
            return std::nullopt;
        };
    };
    const auto responses = bus::toNumber(bus::Channel::Responses);
    // The content agent sends its failures on the error channel: the waiting command is answered at once
    // instead of when its time is up.
    const auto errors = bus::toNumber(bus::Channel::Errors);
    bool registered = true;
    registered &= registerCallbackHandler(controller, {responses, "GetAssetsFolderPath"},
                                          forward(&ContentProvider::onAssetsFolderReply));
    registered &= registerCallbackHandler(controller, {responses, "DownloadResources"},
                                          forward(&ContentProvider::onDownloadResourcesReply));
    registered &= registerCallbackHandler(controller, {bus::toNumber(bus::Channel::Events), "ResourceReady"},
                                          forward(&ContentProvider::onResourceReady));
    registered &= registerCallbackHandler(controller, {responses, "getResourceAssets"},
                                          forward(&ContentProvider::onResourceAssetsReply));
    registered &= registerCallbackHandler(controller, {errors, "DownloadResources"},
                                          forward(&ContentProvider::onDownloadResourcesReply));
    registered &= registerCallbackHandler(controller, {errors, "getResourceAssets"},
                                          forward(&ContentProvider::onResourceAssetsReply));
    // A content agent that joins after the agent's own handshake announces itself with its InitComplete.
    registered &=
        registerCallbackHandler(controller, {bus::toNumber(bus::Channel::Init), std::string(bus::names::kInitComplete)},
                                [&content](const bus::Message& message) -> std::optional<bus::Message> {
                                    if (bus::textMember(message.payload, bus::names::kSourceType) == "CDSAgent")
                                        content.onContentAgentReady();
                                    return std::nullopt;
                                });
    return registered;
}

}  // namespace kestrane::audioagent

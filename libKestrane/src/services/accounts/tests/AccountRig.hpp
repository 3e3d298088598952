#pragma once

#include "CacheFolder.hpp"
#include "QtTestLoop.hpp"
#include "ServerCertificates.hpp"
#include "StandInAccountService.hpp"
#include "StandInContentService.hpp"
#include "kestrane/services/accounts/AccountsService.hpp"
#include "kestrane/services/rest/RestClient.hpp"

#include <memory>
#include <string>
#include <vector>

namespace kestrane::accountstest {

// One message the service published, as the bus service would send it.
struct Published {
    std::string type;
    nlohmann::json message;
    std::uint32_t channel;

    const nlohmann::json& object() const { return message.at("object"); }
};

// The stand-in account service over HTTPS with a CA, pin, token key and client credentials made for this run,
// a REST client that pins it, and accounts services that keep their cache in a fresh folder.
class AccountRig {
public:
    AccountRig() {
        std::filesystem::create_directories(folder.path / "content");
        server.start();
    }
    ~AccountRig() { server.stop(); }

    accounts::AccountsConfig config() const {
        accounts::AccountsConfig settings{server.baseUrl(), client.id, client.secret};
        settings.unknownRefreshDelay = std::chrono::seconds(1);
        settings.longestUnknownRefreshDelay = std::chrono::seconds(4);
        return settings;
    }

    std::unique_ptr<AccountsService> makeService() {
        auto cache = std::make_unique<accounts::CredentialsCache>(folder.cacheFile(),
                                                                  accounts::makeFileKeyStore(folder.keyFolder()));
        auto service = std::make_unique<AccountsService>(
            rest, config(), std::move(cache), [this](const std::string& id) { sessionUserIds.push_back(id); });
        QObject::connect(service.get(), &IBusClient::notifyBus,
                         [this](std::string type, nlohmann::json message, std::uint32_t channel) {
                             published.push_back({std::move(type), std::move(message), channel});
                         });
        QObject::connect(service.get(), &IBusClient::notifyFrontEnd,
                         [this](rendeval::Message message) { frontEnd.push_back(std::move(message)); });
        return service;
    }

    // Waits for the `count`-th message of the type published since `from`; nullptr when it never comes.
    const Published* waitForPublished(const std::string& type, std::size_t from = 0, std::size_t count = 1) {
        const Published* found = nullptr;
        kittest::processEventsUntil([&] {
            std::size_t seen = 0;
            for (std::size_t index = from; index < published.size(); ++index) {
                if (published[index].type == type && ++seen == count) {
                    found = &published[index];
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    std::size_t requestsTo(const std::string& path) const {
        std::size_t count = 0;
        for (const tools::RecordedRequest& request : server.requests()) count += request.path.starts_with(path) ? 1 : 0;
        return count;
    }

    CacheFolder folder;
    tools::ServerCertificates certificates = tools::makeServerCertificates(folder.path / "tls");
    tools::StandInContentService server{folder.path / "content", certificates};
    tools::AccountClient client{tools::randomHex(18), tools::randomHex(12)};
    tools::StandInAccountService accounts{server, client, std::chrono::seconds(3600)};
    RestClient rest{{PinnedHost{"127.0.0.1", {certificates.caPem, certificates.publicKeyPin}}}};
    std::vector<Published> published;
    std::vector<rendeval::Message> frontEnd;
    std::vector<std::string> sessionUserIds;
};

inline nlohmann::json loginMessage(const std::string& code) {
    return {{"type", "doLogin"}, {"object", {{"code", code}}}, {"sourceType", "UI"}};
}

inline nlohmann::json unauthorizedFrom(const std::string& source) {
    return {{"type", "unauthorizedEvent"}, {"sourceType", source}};
}

// A report as a participant's token provider sends it: every provider's source type, the participant's id.
inline nlohmann::json unauthorizedFromProviderOf(const nlohmann::json& participantId) {
    return {{"type", "unauthorizedEvent"}, {"sourceType", "auth_token_provider"}, {"sourceId", participantId}};
}

}  // namespace kestrane::accountstest

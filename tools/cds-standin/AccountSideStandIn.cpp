#include "AccountSideStandIn.hpp"

#include "kestrane/bus/MessageHandlerBase.hpp"
#include "kestrane/bus/PayloadMembers.hpp"
#include "kestrane/bus/Uuid.hpp"

#include <openssl/rand.h>

#include <stdexcept>

namespace kestrane::tools {

namespace {

namespace bus = agents::bus;

constexpr std::string_view kUser = "stand-in-user";

std::string freshToken() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("No random bytes for the stand-in token");
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text = "stand-in-";
    for (const unsigned char byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

// The token handed out, shared by the handlers, which the bus client runs one at a time: a report of a
// refused token replaces it.
struct StandInToken {
    std::string current = freshToken();
    Renewal renewal = Renewal::Granted;
};

bus::Message tokenAnswer(const std::string& id, nlohmann::json object) {
    return bus::Message{{bus::toNumber(bus::Channel::Responses), 0, bus::kProtocolVersion},
                        {{"type", "getAccessToken"}, {"id", id}, {"object", std::move(object)}},
                        {}};
}

class AccessTokenHandler final : public bus::MessageHandlerBase {
public:
    explicit AccessTokenHandler(std::shared_ptr<StandInToken> token) : token_(std::move(token)) {}
    std::optional<bus::Message> handle(const bus::Message& request) override {
        return tokenAnswer(bus::textMember(request.payload, "id"),
                           {{"userId", kUser}, {"authorization", token_->current}});
    }
    bus::MessageKey key() const override { return {bus::toNumber(bus::Channel::Commands), "getAccessToken"}; }

private:
    const std::shared_ptr<StandInToken> token_;
};

// As the desktop's accounts service does, a refused token is renewed and the renewal announced to everyone;
// the participants then ask for the renewed token.
class RefusedTokenHandler final : public bus::MessageHandlerBase {
public:
    RefusedTokenHandler(std::shared_ptr<StandInToken> token, BusClient& client)
        : token_(std::move(token)), client_(client) {}
    std::optional<bus::Message> handle(const bus::Message&) override {
        if (token_->renewal == Renewal::Unanswered)
            return std::nullopt;
        if (token_->renewal == Renewal::Refused) {
            client_.publish(tokenAnswer(bus::Uuid::generate().toString(),
                                        {{"userId", ""}, {"authorization", ""}, {"refreshSuccess", false}}));
            return bus::Message{{bus::toNumber(bus::Channel::Responses), 0, bus::kProtocolVersion},
                                {{"type", "doLogout"},
                                 {"id", bus::Uuid::generate().toString()},
                                 {"object", {{"logoutSuccess", true}, {"userId", ""}, {"authorization", "INVALID"}}}},
                                {}};
        }
        return tokenAnswer(bus::Uuid::generate().toString(),
                           {{"userId", kUser}, {"authorization", (token_->current = freshToken())}, {"refreshSuccess", true}});
    }
    bus::MessageKey key() const override { return {bus::toNumber(bus::Channel::Events), "unauthorizedEvent"}; }

private:
    const std::shared_ptr<StandInToken> token_;
    BusClient& client_;
};

}  // namespace

std::unique_ptr<BusClient> joinAsAccountSide(const BusClient::Addresses& addresses,
                                             std::chrono::milliseconds joinTimeout, Renewal renewal) {
    auto client = std::make_unique<BusClient>(addresses, joinTimeout, bus::SourceType::AccountsAgent);
    auto token = std::make_shared<StandInToken>();
    token->renewal = renewal;
    client->registerHandler(std::make_unique<AccessTokenHandler>(token));
    client->registerHandler(std::make_unique<RefusedTokenHandler>(token, *client));
    return client;
}

}  // namespace kestrane::tools

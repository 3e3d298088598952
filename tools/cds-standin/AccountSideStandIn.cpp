#include "AccountSideStandIn.hpp"

#include "kestrane/bus/MessageHandlerBase.hpp"
#include "kestrane/bus/PayloadMembers.hpp"

#include <openssl/rand.h>

#include <stdexcept>

namespace kestrane::tools {

namespace {

namespace bus = agents::bus;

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

class AccessTokenHandler final : public bus::MessageHandlerBase {
public:
    std::optional<bus::Message> handle(const bus::Message& request) override {
        return bus::Message{{bus::toNumber(bus::Channel::Responses), 0, bus::kProtocolVersion},
                            {{"type", "getAccessToken"},
                             {"id", bus::textMember(request.payload, "id")},
                             {"object", {{"userId", "stand-in-user"}, {"authorization", token_}}}},
                            {}};
    }
    bus::MessageKey key() const override { return {bus::toNumber(bus::Channel::Commands), "getAccessToken"}; }

private:
    const std::string token_ = freshToken();
};

}  // namespace

std::unique_ptr<BusClient> joinAsAccountSide(const BusClient::Addresses& addresses,
                                             std::chrono::milliseconds joinTimeout) {
    auto client = std::make_unique<BusClient>(addresses, joinTimeout, bus::SourceType::AccountsAgent);
    client->registerHandler(std::make_unique<AccessTokenHandler>());
    return client;
}

}  // namespace kestrane::tools

// Authorisation messages reach the agent's token provider only from the participants that hand out
// credentials, are never answered, and leave no credential in the log.
#include "kestrane/audioagent/service/TokenAuthorizerMessageHandler.hpp"
#include "kestrane/bus/AuthTokenProvider.hpp"
#include "kestrane/bus/Uuid.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

namespace kestrane::audioagent {
namespace token_authorizer_test {

namespace bus = agents::bus;
using nlohmann::json;

// The credential that authMessage puts into each payload and that the tests then search the log
// for.
constexpr const char* kSecret = "eyJ-secret-access-token";

// Builds a message with fresh ids that carries kSecret, whatever its type. A null source leaves
// the sourceType key out of the payload instead of sending it as JSON null.
bus::Message authMessage(bus::Channel channel, const std::string& type, json source) {
    json payload = {{"type", type},
                    {"id", bus::Uuid::generate().toString()},
                    {"sourceUuid", bus::Uuid::generate().toString()},
                    {"sourceVersion", "1.2.3"},
                    {"object", {{"userId", "user-7"}, {"authorization", kSecret}}}};
    if (!source.is_null())
        payload["sourceType"] = std::move(source);
    return bus::Message{{bus::toNumber(channel), 12, bus::kProtocolVersion}, std::move(payload), {}};
}

struct AuthCase {
    const char* name;
    bus::Channel channel;
    const char* type;
    // Held as json rather than as text so that a case can pass nullptr, which becomes JSON null
    // and so makes authMessage omit the field.
    json sourceType;
    bool credentialsStored;
};

class TokenAuthorizer : public ::testing::TestWithParam<AuthCase> {
protected:
    // Replaces the default logger with one that writes to sink_, so that the tests can search what
    // is logged through it. TearDown puts the earlier one back, or later tests would go on writing
    // to this buffer.
    void SetUp() override {
        previous_ = spdlog::default_logger();
        spdlog::set_default_logger(std::make_shared<spdlog::logger>("capture", sink_));
        // Set after the swap, so that it reaches the capturing logger. At spdlog's usual info
        // level a credential logged at debug or trace would go unnoticed.
        spdlog::set_level(spdlog::level::trace);
    }
    void TearDown() override { spdlog::set_default_logger(previous_); }

    std::string logged() const {
        std::string text;
        for (const auto& line : sink_->last_formatted())
            text += line;
        return text;
    }

    // Shared by the default logger and the provider's own, and keeps the latest 200 lines. It is
    // declared before provider_, whose initialiser uses it.
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(200);
    std::shared_ptr<spdlog::logger> previous_;
    // Filled by the provider's callback. Members are destroyed in reverse order, so the provider
    // goes before the vector its callback writes to.
    std::vector<bus::Message> sent_;
    agents::auth::AuthTokenProvider provider_{std::make_shared<spdlog::logger>("provider", sink_), "agent",
                                              [this](const bus::Message& message) { sent_.push_back(message); }};
};

TEST_P(TokenAuthorizer, StoresCredentialsOnlyFromTheirIssuers) {
    const AuthCase& c = GetParam();
    TokenAuthorizerMessageHandler handler({bus::toNumber(c.channel), c.type}, provider_);
    // False is expected for accepted and refused messages alike, so only the provider's state
    // tells the two apart.
    EXPECT_FALSE(handler.handle(authMessage(c.channel, c.type, c.sourceType)));
    EXPECT_EQ(provider_.authorization() == kSecret, c.credentialsStored);
    EXPECT_EQ(provider_.userId() == "user-7", c.credentialsStored);
    EXPECT_EQ(logged().find(kSecret), std::string::npos) << logged();
    EXPECT_TRUE(sent_.empty());
}

// The name of a case becomes the end of its test's name, where googletest takes only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, TokenAuthorizer,
    ::testing::Values(AuthCase{"LoginFromTheDesktop", bus::Channel::Responses, "doLogin", "UI", true},
                      AuthCase{"TokenFromTheAccountsAgent", bus::Channel::Responses, "getAccessToken", "AccountsAgent",
                               true},
                      AuthCase{"LoginFromTheContentAgent", bus::Channel::Responses, "doLogin", "CDSAgent", false},
                      AuthCase{"LoginFromAnotherAudioAgent", bus::Channel::Responses, "doLogin", "AudioAgent", false},
                      AuthCase{"LoginWithoutSourceType", bus::Channel::Responses, "doLogin", nullptr, false},
                      AuthCase{"LoginWithAnUnknownSourceType", bus::Channel::Responses, "doLogin", "Impostor", false}),
    [](const auto& info) { return std::string(info.param.name); });

// TEST_F can use the parameterised fixture as long as the body doesn't call GetParam().
TEST_F(TokenAuthorizer, ALogoutFromTheDesktopForgetsTheCredentials) {
    TokenAuthorizerMessageHandler login({bus::toNumber(bus::Channel::Responses), "doLogin"}, provider_);
    TokenAuthorizerMessageHandler logout({bus::toNumber(bus::Channel::Commands), "doLogout"}, provider_);
    login.handle(authMessage(bus::Channel::Responses, "doLogin", "UI"));
    // An assertion that ends the test, since without stored credentials the checks for forgotten
    // ones would prove nothing.
    ASSERT_EQ(provider_.userId(), "user-7");

    // The refused logout comes first, while there are still credentials to lose.
    logout.handle(authMessage(bus::Channel::Commands, "doLogout", "CDSAgent"));
    EXPECT_EQ(provider_.userId(), "user-7");
    logout.handle(authMessage(bus::Channel::Commands, "doLogout", "UI"));
    EXPECT_EQ(provider_.userId(), "");
    EXPECT_EQ(provider_.authorization(), agents::auth::AuthTokenProvider::kInvalidAuthorization);
}

TEST_F(TokenAuthorizer, DropsAMalformedMessageWithoutAnsweringOrLoggingItsContent) {
    TokenAuthorizerMessageHandler handler({bus::toNumber(bus::Channel::Responses), "doLogin"}, provider_);
    auto message = authMessage(bus::Channel::Responses, "doLogin", "UI");
    // The id turns from text into a number, while the object still holds kSecret, so an error line
    // that quoted the payload would be caught below.
    message.payload["id"] = 5;
    EXPECT_FALSE(handler.handle(message));
    EXPECT_EQ(provider_.userId(), "");
    EXPECT_EQ(logged().find(kSecret), std::string::npos) << logged();
}

}  // namespace token_authorizer_test
}  // namespace kestrane::audioagent

// The KestraneCDSAgent program against the stand-in content service, with the account side handing it a
// token: how it follows dependencies, answers ids the service does not know and unreadable requests, and
// keeps answering while downloads trickle in.
#include "AgentProcessRig.hpp"
#include "DefaultCatalogue.hpp"
#include "StandInService.hpp"
#include "AccountSideStandIn.hpp"
#include "kestrane/cdsagent/data/repositories/CacheAssetRepository.hpp"
#include "kestrane/cdsagent/data/repositories/CacheResourceRepository.hpp"
#include "kestrane/bus/AuthTokenProvider.hpp"
#include "kestrane/https/CurlRequest.hpp"
#include "kestrane/bus/BusContext.hpp"
#include "kestrane/bus/MessageFrames.hpp"

#include <zmq.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

namespace kestrane::cdsa {
namespace served_agent_test {

using namespace std::chrono_literals;
using nlohmann::json;
using Repository = data::repositories::CacheResourceRepository;
namespace bus = agents::bus;

// Generous bounds: they only end a failing test.
constexpr auto kPatience = 60s;
constexpr std::string_view kResourceQueries = "/v2/solvane/content/resources";

struct ServedAgentRig : testrig::AgentProcessRig {
    explicit ServedAgentRig(tools::Renewal renewal = tools::Renewal::Granted) {
        catalogue = tools::writeDefaultCatalogue(service.content, tools::repositoryVoicesFolder(), baseUrl());
        setenv("KESTRANE_CDS_HOST", baseUrl().c_str(), 1);
        setenv("KESTRANE_CDS_CA_FILE", service.certificates.caCertificate.c_str(), 1);
        setenv("KESTRANE_CDS_PIN", service.certificates.publicKeyPin.c_str(), 1);
        accountSide = tools::joinAsAccountSide({addresses.publish, addresses.subscribe}, 30s, renewal);
        answeringVersion = true;
        startAgent();
        // The agent's token provider asks under a source type of its own; the account side's answer shows.
        const bool holdsToken = bustest::eventually(
            [this] {
                return !probe.received
                            .matching([](const bus::Message& message) {
                                return message.header.channel == bus::toNumber(bus::Channel::Responses) &&
                                       message.payload.value("type", "") == "getAccessToken";
                            })
                            .empty();
            },
            kPatience);
        if (!holdsToken)
            throw std::runtime_error("the agent never got its token: " + testrig::fileText(logFile()));
        waitUntilTheAgentUsesItsToken();
    }

    // The account side's answer seen on the bus does not show that the agent holds the token (a test once got
    // "Missing login credentials" after it): an id the service does not know is asked for until the service,
    // not the missing sign-in, answers. The service's record then starts afresh.
    void waitUntilTheAgentUsesItsToken() {
        std::string lastAnswer;
        const bool signedIn = bustest::eventually(
            [&] {
                const auto answer = answerTo(send("getResources", {{"id", bus::Uuid::generate().toString()}}));
                lastAnswer = answer ? answer->payload.dump() : "no answer";
                return answer && isError(*answer) && errorText(*answer).find("do not exist") != std::string::npos;
            },
            kPatience);
        if (!signedIn)
            throw std::runtime_error("the agent never used its token: " + lastAnswer);
        service.service.clearRequests();
    }

    std::string baseUrl() const { return service.service.baseUrl(); }

    std::string idOf(const std::string& name) const {
        for (const auto& entry : catalogue) {
            if (entry.name == name)
                return entry.id;
        }
        throw std::logic_error("no such catalogue entry: " + name);
    }

    json manifestOf(const std::string& id) const {
        return json::parse(testrig::fileText(service.content / "resources" / (id + ".json")));
    }

    // A sound like the catalogue's "Beep", under a new id, with those dependencies and assets.
    std::string addSound(const std::vector<std::string>& dependencies, json assets = json::array()) const {
        json sound = manifestOf(idOf("Beep"));
        sound["id"] = bus::Uuid::generate().toString();
        sound["dependencies"] = dependencies;
        sound["assets"] = std::move(assets);
        service.writeContent("resources/" + sound["id"].get<std::string>() + ".json", sound.dump());
        return sound["id"];
    }

    // A sound whose audio file the service sends one byte a second.
    std::string addSlowSound() const {
        json asset = manifestOf(idOf("Beep"))["assets"][0];
        asset["id"] = bus::Uuid::generate().toString();
        const std::string name = "slow-" + asset["id"].get<std::string>() + ".wav";
        service.writeContent("slow/" + name, testrig::fileText(service.content / "assets" / asset["name"]));
        asset["url"] = baseUrl() + "/slow/" + name;
        asset["name"] = name;
        return addSound({}, json::array({asset}));
    }

    std::size_t requestsUnder(std::string_view prefix) const {
        std::size_t count = 0;
        for (const auto& request : service.service.requests())
            count += request.path.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }

    std::string send(const std::string& type, const json& object) { return client->send(type, object); }

    // The agent's reply or error to the request, once there is one.
    std::optional<bus::Message> answerTo(const std::string& id, std::chrono::milliseconds patience = kPatience) {
        std::optional<bus::Message> answer;
        bustest::eventually(
            [&] {
                for (const auto& message : probe.received.matching([&](const bus::Message& candidate) {
                         return candidate.payload.value("id", "") == id &&
                                candidate.payload.value("sourceType", "") == "CDSAgent" &&
                                (candidate.header.channel == bus::toNumber(bus::Channel::Responses) ||
                                 candidate.header.channel == bus::toNumber(bus::Channel::Errors));
                     })) {
                    answer = message;
                }
                return answer.has_value();
            },
            patience);
        return answer;
    }

    static bool isError(const bus::Message& message) {
        return message.header.channel == bus::toNumber(bus::Channel::Errors);
    }
    static std::string errorText(const bus::Message& message) {
        return message.payload.at("error").value("description", "");
    }

    testing::StandInService service;
    std::vector<tools::CatalogueEntry> catalogue;
    std::unique_ptr<tools::BusClient> accountSide;
};

struct DependencyCase {
    const char* name;
    std::size_t depth;  // levels of dependencies below the sound asked for, one new id each
    std::size_t width;  // dependencies of the sound asked for, none of them known to the service
    const char* refusal;
    std::size_t resourceQueries;
};

class ServedAgentDependencies : public ::testing::TestWithParam<DependencyCase> {};

// Each level costs a service query: a chain of new ids, or one resource naming a great many, is cut at
// a stated limit, and the request is answered with an error that names it.
TEST_P(ServedAgentDependencies, AreFollowedWithinTheLimitsAndRefusedBeyondThem) {
    const auto& parameters = GetParam();
    ServedAgentRig rig;
    std::vector<std::string> chain{rig.addSound({})};
    for (std::size_t level = 0; level < parameters.depth; ++level)
        chain.push_back(rig.addSound({chain.back()}));
    std::vector<std::string> dependencies{chain.back()};
    for (std::size_t index = 0; index < parameters.width; ++index)
        dependencies.push_back(bus::Uuid::generate().toString());
    const auto asked = rig.addSound(dependencies);
    rig.service.service.clearRequests();

    const auto answer = rig.answerTo(rig.send("getResources", {{"id", asked}}));
    ASSERT_TRUE(answer.has_value()) << testrig::fileText(rig.logFile());
    if (parameters.refusal == nullptr) {
        ASSERT_FALSE(ServedAgentRig::isError(*answer)) << answer->payload.dump();
        EXPECT_EQ(answer->payload.at("object").at("sounds").size(), chain.size() + 1);
    } else {
        ASSERT_TRUE(ServedAgentRig::isError(*answer)) << answer->payload.dump();
        EXPECT_NE(ServedAgentRig::errorText(*answer).find(parameters.refusal), std::string::npos)
            << ServedAgentRig::errorText(*answer);
    }
    EXPECT_EQ(rig.requestsUnder(kResourceQueries), parameters.resourceQueries);
}

// The dependency chain counts its first link as level 1: depth d means d + 1 levels below the sound asked
// for. Ids go to the service ten to a query.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServedAgentDependencies,
    ::testing::Values(
        DependencyCase{"DeepestAllowed", Repository::kMaxDependencyDepth - 1, 0, nullptr,
                       Repository::kMaxDependencyDepth + 1},
        DependencyCase{"OneLevelTooDeep", Repository::kMaxDependencyDepth, 0, "deeper than 8 levels",
                       Repository::kMaxDependencyDepth + 1},
        DependencyCase{"TooManyInAll", 0, Repository::kMaxResourcesPerCall, "exceed 4096 resources", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The audio agent waits for ResourceReady after the acknowledgement: an id the service reports missing
// must end the request with an error instead.
TEST(ServedAgent, AnIdTheServiceDoesNotKnowIsAnsweredAsAResourceThatDoesNotExist) {
    ServedAgentRig rig;
    const auto unknown = bus::Uuid::generate().toString();
    const auto known = rig.idOf("Beep");

    const auto download = rig.answerTo(rig.send("DownloadResources", json::array({{{"id", known}}, {{"id", unknown}}})));
    ASSERT_TRUE(download.has_value()) << testrig::fileText(rig.logFile());
    ASSERT_TRUE(ServedAgentRig::isError(*download)) << download->payload.dump();
    EXPECT_EQ(ServedAgentRig::errorText(*download), "Requested resources do not exist:\n" + unknown);
    EXPECT_EQ(download->payload.at("error").at("code"), static_cast<std::uint32_t>(-94));

    const auto listing = rig.answerTo(rig.send("getResources", {{"id", unknown}}));
    ASSERT_TRUE(listing.has_value());
    ASSERT_TRUE(ServedAgentRig::isError(*listing)) << listing->payload.dump();
    EXPECT_EQ(ServedAgentRig::errorText(*listing), "Requested resources do not exist:\n" + unknown);
}

TEST(ServedAgent, ARequestWhoseRawDataDescriptionLacksItsHashIsAnsweredWithAnError) {
    ServedAgentRig rig;
    const auto id = bus::Uuid::generate().toString();
    bus::Message request{{bus::toNumber(bus::Channel::Commands), 0, bus::kProtocolVersion},
                         {{"type", "getResourceAssets"},
                          {"id", id},
                          {"object", {{"id", rig.idOf("Beep")}}},
                          {"rawDataInfo", json::array({{{"index", 0}, {"size", 3}}})}},
                         {bus::RawDataPart{1, 2, 3}}};
    rig.client->publish(std::move(request));

    const auto answer = rig.answerTo(id);
    ASSERT_TRUE(answer.has_value()) << testrig::fileText(rig.logFile());
    ASSERT_TRUE(ServedAgentRig::isError(*answer)) << answer->payload.dump();
    EXPECT_EQ(answer->payload.at("error").at("code"), static_cast<std::uint32_t>(-95));
    EXPECT_NE(ServedAgentRig::errorText(*answer).find("hash"), std::string::npos) << ServedAgentRig::errorText(*answer);
}

// An envelope beyond the bus's limit is refused before it is read, but a request whose type and id can still be
// read is answered with the error, as an unreadable one is.
TEST(ServedAgent, AnEnvelopeBeyondTheLimitIsAnsweredWithAnErrorWhenItsTypeAndIdCanBeRead) {
    ServedAgentRig rig;
    ::zmq::socket_t raw(bus::busContext(), ::zmq::socket_type::pub);
    raw.set(::zmq::sockopt::linger, 0);
    raw.connect(rig.addresses.subscribe);
    const auto header = bus::encodeHeader({bus::toNumber(bus::Channel::Commands), 0, bus::kProtocolVersion});
    const auto publish = [&](const std::string& type, const std::string& id, const std::string& padding) {
        const std::string envelope = R"({"type":")" + type + R"(","id":")" + id +
                                     R"(","sourceType":"UI","sourceVersion":"1.0.0","sourceUuid":")" +
                                     bus::Uuid::generate().toString() + R"(","object":{"pad":")" + padding + R"("}})";
        raw.send(::zmq::buffer(header), ::zmq::send_flags::sndmore);
        raw.send(::zmq::buffer(envelope), ::zmq::send_flags::none);
    };
    // The raw socket hears of the hub's subscriptions a moment after it connects: a small request goes until
    // one is answered.
    ASSERT_TRUE(bustest::eventually(
        [&] {
            const auto id = bus::Uuid::generate().toString();
            publish("GetAssetsFolderPath", id, "");
            return rig.answerTo(id, 200ms).has_value();
        },
        kPatience))
        << testrig::fileText(rig.logFile());
    const auto id = bus::Uuid::generate().toString();
    publish("GetAssetsFolderPath", id, std::string(bus::kMaxEnvelopeBytes, 'x'));
    const auto answer = rig.answerTo(id);
    ASSERT_TRUE(answer.has_value()) << testrig::fileText(rig.logFile());
    ASSERT_TRUE(ServedAgentRig::isError(*answer)) << answer->payload.dump();
    EXPECT_EQ(answer->payload.at("error").at("code"), static_cast<std::uint32_t>(-95));
    EXPECT_NE(ServedAgentRig::errorText(*answer).find("more than the limit of 4194304"), std::string::npos)
        << ServedAgentRig::errorText(*answer);
}

// The service refuses the user's token once: the agent answers the request -89, reports the refused token
// once, and when the account side has renewed it, asks for the renewed token and answers the request with it.
TEST(ServedAgent, ARefusedTokenIsReportedOnceAndTheRequestAnsweredOnceWithTheRenewedToken) {
    ServedAgentRig rig;
    rig.service.service.script("GET", std::string(kResourceQueries) + "/", {401, R"({"description":"expired"})", "application/json", {}});
    rig.service.service.clearRequests();
    const auto id = rig.send("GetAllResources", nullptr);

    const auto fromAgentTo = [&](bus::Channel channel) {
        return rig.probe.received.matching([&](const bus::Message& message) {
            return message.header.channel == bus::toNumber(channel) && message.payload.value("id", "") == id &&
                   message.payload.value("sourceType", "") == "CDSAgent";
        });
    };
    ASSERT_TRUE(bustest::eventually([&] { return !fromAgentTo(bus::Channel::Responses).empty(); }, kPatience))
        << testrig::fileText(rig.logFile());
    EXPECT_TRUE(fromAgentTo(bus::Channel::Errors).empty()) << "the replay answers the request";
    EXPECT_EQ(fromAgentTo(bus::Channel::Responses).size(), 1U);

    const auto reports = rig.probe.received.matching([](const bus::Message& message) {
        return message.header.channel == bus::toNumber(bus::Channel::Events) &&
               message.payload.value("type", "") == "unauthorizedEvent";
    });
    EXPECT_EQ(reports.size(), 1U);
    std::vector<tools::RecordedRequest> queries;
    for (const auto& request : rig.service.service.requests()) {
        if (request.path.rfind(kResourceQueries, 0) == 0)
            queries.push_back(request);
    }
    ASSERT_EQ(queries.size(), 2U);
    EXPECT_NE(queries[1].header("authorization"), queries[0].header("authorization"));
    EXPECT_EQ(queries[1].header("authorization").rfind("stand-in-", 0), 0U);
}

struct NoRenewalCase {
    const char* name;
    tools::Renewal renewal;
};

class ServedAgentWithoutRenewal : public ::testing::TestWithParam<NoRenewalCase> {};

// The account side turns the renewal down (and signs the user out) or does not answer at all: the refused
// request is answered once, with the refusal and words that say the user must sign in again, within the
// provider's wait for a renewal.
TEST_P(ServedAgentWithoutRenewal, ARefusedTokenIsAnsweredOnceWithTheRefusal) {
    ServedAgentRig rig(GetParam().renewal);
    rig.service.service.script("GET", std::string(kResourceQueries) + "/",
                               {401, R"({"description":"expired"})", "application/json", {}});
    const auto id = rig.send("GetAllResources", nullptr);
    const auto answer = rig.answerTo(id, agents::auth::AuthTokenProvider::kRenewalWait + 20s);
    ASSERT_TRUE(answer) << testrig::fileText(rig.logFile());
    ASSERT_TRUE(ServedAgentRig::isError(*answer)) << answer->payload.dump();
    EXPECT_EQ(answer->payload.at("error").at("code"), static_cast<std::uint32_t>(-89));
    EXPECT_NE(ServedAgentRig::errorText(*answer).find("sign in again"), std::string::npos) << answer->payload.dump();
    // Nothing else answers it afterwards.
    const auto later = rig.send("GetAllResources", nullptr);
    ASSERT_TRUE(rig.answerTo(later, agents::auth::AuthTokenProvider::kRenewalWait + 20s));
    const auto answers = rig.probe.received.matching([&](const bus::Message& message) {
        return message.payload.value("id", "") == id && message.payload.value("sourceType", "") == "CDSAgent" &&
               message.header.channel != bus::toNumber(bus::Channel::Commands);
    });
    EXPECT_EQ(answers.size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(Answers, ServedAgentWithoutRenewal,
                         ::testing::Values(NoRenewalCase{"Refused", tools::Renewal::Refused},
                                           NoRenewalCase{"Unanswered", tools::Renewal::Unanswered}),
                         [](const auto& info) { return std::string(info.param.name); });

// Signed out (the desktop's "doLogout"), a voice downloaded before is still served from the cache; one that
// needs the service is refused with words that say a sign-in is missing.
TEST(ServedAgent, SignedOutTheCachedVoiceStillServesAndANewOneNeedsASignIn) {
    ServedAgentRig rig;
    const auto voice = rig.idOf("higher");
    const auto warm = rig.answerTo(rig.send("DownloadResources", json::array({{{"id", voice}}})));
    ASSERT_TRUE(warm.has_value() && !ServedAgentRig::isError(*warm)) << testrig::fileText(rig.logFile());

    rig.accountSide->publish(
        bus::Message{{bus::toNumber(bus::Channel::Responses), 0, bus::kProtocolVersion},
                     {{"type", "doLogout"},
                      {"id", bus::Uuid::generate().toString()},
                      {"object", {{"logoutSuccess", true}, {"userId", ""}, {"authorization", "INVALID"}}}},
                     {}});
    // Once the logout is taken, a voice never downloaded needs the service, which needs a sign-in.
    std::optional<bus::Message> fresh;
    EXPECT_TRUE(bustest::eventually(
        [&] {
            fresh = rig.answerTo(rig.send("DownloadResources", json::array({{{"id", rig.idOf("Beep")}}})));
            return fresh && ServedAgentRig::isError(*fresh) &&
                   ServedAgentRig::errorText(*fresh).find("Missing login credentials") != std::string::npos;
        },
        kPatience))
        << (fresh ? fresh->payload.dump() : testrig::fileText(rig.logFile()));

    const auto ready = rig.answerTo(rig.send("DownloadResources", json::array({{{"id", voice}}})));
    const auto assets = rig.answerTo(rig.send("getResourceAssets", {{"id", voice}}));
    ASSERT_TRUE(ready.has_value() && assets.has_value()) << testrig::fileText(rig.logFile());
    EXPECT_FALSE(ServedAgentRig::isError(*ready)) << ready->payload.dump();
    ASSERT_FALSE(ServedAgentRig::isError(*assets)) << assets->payload.dump();
    EXPECT_EQ(assets->rawData.size(), 1U);
}

// A service that refuses every token: the request is tried with the renewed tokens a few times, then answered
// once with the refusal; a request refused right after that fails at once, without a renewal.
TEST(ServedAgent, ATokenRefusedAgainAndAgainEndsInOneRefusalPerRequest) {
    ServedAgentRig rig;
    for (int i = 0; i < 10; ++i)
        rig.service.service.script("GET", std::string(kResourceQueries) + "/", {401, R"({"description":"expired"})", "application/json", {}});
    rig.service.service.clearRequests();
    const auto answersTo = [&](const std::string& id) {
        return rig.probe.received.matching([&](const bus::Message& message) {
            return message.payload.value("id", "") == id && message.payload.value("sourceType", "") == "CDSAgent" &&
                   message.header.channel != bus::toNumber(bus::Channel::Commands);
        });
    };
    const auto first = rig.send("GetAllResources", nullptr);
    ASSERT_TRUE(bustest::eventually([&] { return !answersTo(first).empty(); }, kPatience))
        << testrig::fileText(rig.logFile());
    const auto second = rig.send("GetAllResources", nullptr);
    ASSERT_TRUE(bustest::eventually([&] { return !answersTo(second).empty(); }, kPatience));
    for (const auto& id : {first, second}) {
        const auto answers = answersTo(id);
        ASSERT_EQ(answers.size(), 1U) << id;
        EXPECT_EQ(answers[0].header.channel, bus::toNumber(bus::Channel::Errors));
        EXPECT_EQ(answers[0].payload.at("error").at("code"), static_cast<std::uint32_t>(-89));
        EXPECT_NE(ServedAgentRig::errorText(answers[0]).find("the user must sign in again"), std::string::npos)
            << answers[0].payload.dump();
    }
    const auto reports = rig.probe.received.matching([](const bus::Message& message) {
        return message.header.channel == bus::toNumber(bus::Channel::Events) &&
               message.payload.value("type", "") == "unauthorizedEvent";
    });
    EXPECT_EQ(reports.size(), static_cast<std::size_t>(agents::auth::AuthTokenProvider::kMaxTokenRefusals - 1));
    std::size_t queries = 0;
    for (const auto& request : rig.service.service.requests())
        queries += request.path.rfind(kResourceQueries, 0) == 0 ? 1 : 0;
    EXPECT_EQ(queries, static_cast<std::size_t>(agents::auth::AuthTokenProvider::kMaxTokenRefusals + 1));
}

// What a selectVoice of a cached voice asks of the content agent, and the folder question, are answered
// while twelve downloads trickle in at a byte a second; only a bounded number of them transfer at once.
TEST(ServedAgent, CachedRequestsAreAnsweredWhileTwelveDownloadsTrickleIn) {
    ServedAgentRig rig;
    const auto voice = rig.idOf("higher");
    const auto warm = rig.answerTo(rig.send("DownloadResources", json::array({{{"id", voice}}})));
    ASSERT_TRUE(warm.has_value() && !ServedAgentRig::isError(*warm)) << testrig::fileText(rig.logFile());

    std::vector<std::string> slowRequests;
    for (int index = 0; index < 12; ++index)
        slowRequests.push_back(rig.send("DownloadResources", json::array({{{"id", rig.addSlowSound()}}})));
    constexpr auto kConcurrent = static_cast<std::size_t>(data::repositories::CacheAssetRepository::kConcurrentDownloads);
    ASSERT_TRUE(bustest::eventually([&] { return rig.requestsUnder("/slow/") >= kConcurrent; }, kPatience))
        << testrig::fileText(rig.logFile());

    const auto start = std::chrono::steady_clock::now();
    const auto folder = rig.answerTo(rig.send("GetAssetsFolderPath", nullptr));
    const auto ready = rig.answerTo(rig.send("DownloadResources", json::array({{{"id", voice}}})));
    const auto assets = rig.answerTo(rig.send("getResourceAssets", {{"id", voice}}));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    ASSERT_TRUE(folder.has_value() && ready.has_value() && assets.has_value()) << testrig::fileText(rig.logFile());
    EXPECT_FALSE(ServedAgentRig::isError(*folder));
    EXPECT_FALSE(ServedAgentRig::isError(*ready));
    ASSERT_FALSE(ServedAgentRig::isError(*assets)) << assets->payload.dump();
    EXPECT_EQ(assets->rawData.size(), 1U);
    std::cout << "three cached requests beside the trickling downloads: " << took.count() << " ms\n";

    for (const auto& id : slowRequests)
        EXPECT_FALSE(rig.answerTo(id, 0ms).has_value()) << "a trickling download ended early";
    EXPECT_EQ(rig.requestsUnder("/slow/"), kConcurrent) << "more downloads at once than the limit";
}

// Downloads that trickle below the useful speed are abandoned, so a voice not yet cached gets a slot while
// trickling servers hold all of them.
TEST(ServedAgent, TricklingDownloadsAreAbandonedAndANewVoiceGetsItsSlot) {
    ServedAgentRig rig;
    std::vector<std::string> slowRequests;
    constexpr auto kConcurrent = static_cast<std::size_t>(data::repositories::CacheAssetRepository::kConcurrentDownloads);
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t index = 0; index < kConcurrent; ++index)
        slowRequests.push_back(rig.send("DownloadResources", json::array({{{"id", rig.addSlowSound()}}})));
    ASSERT_TRUE(bustest::eventually([&] { return rig.requestsUnder("/slow/") >= kConcurrent; }, kPatience))
        << testrig::fileText(rig.logFile());
    const auto voice = rig.answerTo(rig.send("DownloadResources", json::array({{{"id", rig.idOf("deeper")}}})));
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(voice.has_value()) << testrig::fileText(rig.logFile());
    EXPECT_FALSE(ServedAgentRig::isError(*voice)) << voice->payload.dump();
    EXPECT_GE(took, std::chrono::seconds(https::CurlRequest::kLowSpeedSeconds)) << "it waited for a slot";
    for (const auto& id : slowRequests) {
        const auto answer = rig.answerTo(id);
        ASSERT_TRUE(answer.has_value()) << id;
        EXPECT_TRUE(ServedAgentRig::isError(*answer)) << answer->payload.dump();
    }
}

}  // namespace served_agent_test
}  // namespace kestrane::cdsa

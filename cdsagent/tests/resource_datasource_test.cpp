// Resource queries against the local stand-in service: batches of ids, the token rule, the status
// table and the parsers of the service's answers.
#include "ResourceDatasourceRig.hpp"
#include "kestrane/cdsagent/common/JsonExceptions.hpp"
#include "kestrane/cdsagent/domain/DatasourceExceptions.hpp"

#include <algorithm>
#include <typeindex>

namespace kestrane::cdsa::data::datasources {
namespace resource_datasource_test {

namespace datasources = domain::datasources;
namespace resources = domain::datasources::resources;
using domain::Guid;
using testing::CapturedLog;
using testing::resourceJson;

class ResourceQueries : public testing::ResourceDatasourceRig {
protected:
    // Each call writes one file named after a new id, so tests can make a resource unknown again
    // by removing that file.
    static std::string writeResource(const std::string& type = "voice") {
        const auto id = Guid::generate().toString();
        server->writeContent("resources/" + id + ".json", resourceJson(id, type).dump());
        return id;
    }
    static std::string listPath() { return "/v2/solvane/content/resources/"; }
};

// Returns the failure's text and puts its exact type into the second argument. Catching by
// reference keeps the dynamic type, so a base class in place of the expected exception is noticed,
// which EXPECT_THROW would let pass. Anything not derived from std::exception goes through to the
// caller.
std::string failureOf(const std::function<void()>& call, std::type_index& type) {
    try {
        call();
    } catch (const std::exception& failure) {
        type = typeid(failure);
        return failure.what();
    }
    // With no exception both results are set to values that no expected failure has, so the
    // caller's comparisons fail with a readable text.
    type = typeid(void);
    return "no failure";
}

TEST_F(ResourceQueries, TwentyFiveIdsAreAskedForInBatchesOfTenTenAndFiveAndComeBackInOrder) {
    std::vector<Guid> ids;
    for (int index = 0; index < 25; ++index)
        ids.push_back(Guid::fromText(writeResource()));
    // One id the service does not know: it reports it as missing and it is simply absent.
    std::filesystem::remove(server->content / "resources" / (ids[7].toString() + ".json"));

    // One of the 25 files is gone, so the service reports that id as missing and the call still
    // succeeds with the other 24.
    const auto found = datasource()->getResources(ids);

    ASSERT_EQ(found.size(), 24U);
    auto expected = ids;
    // Dropping position 7 from the ids asked for gives the expected order: results 0 to 6 keep
    // their index, and result 7 is the id that was at 8.
    expected.erase(expected.begin() + 7);
    for (std::size_t index = 0; index < found.size(); ++index)
        EXPECT_EQ(found[index].id, expected[index]) << index;

    auto requests = server->service.requests();
    ASSERT_EQ(requests.size(), 3U);
    std::vector<std::string> batches;
    // The path, the token and the version parameter are the same for each batch; just the
    // resources parameter differs.
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.path, listPath());
        EXPECT_EQ(request.header("authorization"), testing::kUserToken);
        EXPECT_EQ(request.params.find("sdkVersion")->second, "3.5.0");
        batches.push_back(request.params.find("resources")->second);
    }
    // The batches are sent together, so they can be recorded in any order. They are sorted by
    // where their first id stands in the original list; 36 characters is the length of a Guid's
    // text, so the prefix is exactly that id.
    std::sort(batches.begin(), batches.end(), [&](const auto& a, const auto& b) {
        return std::find(ids.begin(), ids.end(), Guid::fromText(a.substr(0, 36))) <
               std::find(ids.begin(), ids.end(), Guid::fromText(b.substr(0, 36)));
    });
    // Positions 0 to 9, 10 to 19 and 20 to 24. The id that the service doesn't know is still part
    // of the first batch, since its absence is learned only from the answer.
    EXPECT_EQ(batches[0], domain::joinIds(std::span(ids).subspan(0, 10), ""));
    EXPECT_EQ(batches[1], domain::joinIds(std::span(ids).subspan(10, 10), ""));
    EXPECT_EQ(batches[2], domain::joinIds(std::span(ids).subspan(20, 5), ""));
}

TEST_F(ResourceQueries, TheBatchesAreAskedForAtTheSameTime) {
    // Each answer is held back long enough for batches sent together to be seen together.
    for (int batch = 0; batch < 3; ++batch) {
        // One scripted answer per batch, each delayed by 300 milliseconds. Batches sent one after
        // another would never overlap and the highest count would be 1.
        server->service.script("GET", listPath(),
                               {200, R"({"resources":[]})", "application/json", {}, std::chrono::milliseconds(300)});
    }
    // The vector starts with 25 default Guids that are then replaced by generated ones. None of
    // them exists in the service, which doesn't matter as the scripted answers are empty lists.
    std::vector<Guid> ids(25);
    std::generate(ids.begin(), ids.end(), Guid::generate);
    EXPECT_TRUE(datasource()->getResources(ids).empty());
    EXPECT_EQ(server->service.requests().size(), 3U);
    EXPECT_EQ(server->service.mostConcurrentRequests(), 3);
}

TEST_F(ResourceQueries, ResourcesTheServiceAddsUnaskedAreDropped) {
    const auto asked = Guid::generate().toString();
    const auto unasked = Guid::generate().toString();
    // The unasked resource is placed first, so returning the answer unfiltered, or just its first
    // entry, would be noticed. The asked one appears twice to show that filtering by id does not
    // remove duplicates.
    const nlohmann::json answer{{"resources", {resourceJson(unasked), resourceJson(asked), resourceJson(asked)}}};
    server->service.script("GET", listPath(), {200, answer.dump(), "application/json", {}});

    const auto found = datasource()->getResources({Guid::fromText(asked)});

    ASSERT_EQ(found.size(), 2U) << "duplicates the service sends stay";
    // Two results remain of three, and the first is the asked id although it came second in the
    // answer.
    EXPECT_EQ(found[0].id.toString(), asked);
}

TEST_F(ResourceQueries, WithoutATokenNothingIsSent) {
    // Both an empty token and the word INVALID count as having no token.
    for (const std::string token : {"", "INVALID"}) {
        auto source = datasource(token);
        // The token is checked even for an empty list of ids, before the shortcut that needs no
        // request. With a valid token the same call returns an empty list, as checked after the
        // loop.
        EXPECT_THROW(source->getResources({}), domain::datasources::CredentialsAreMissingException);
        EXPECT_THROW(source->getResources({Guid::generate()}), domain::datasources::CredentialsAreMissingException);
        EXPECT_THROW(source->getResource(Guid::generate(), domain::ResourceType::voice),
                     domain::datasources::CredentialsAreMissingException);
        try {
            // Listing everything reports the missing token in another way than the calls above: as
            // CannotGetResourceException, with the original text behind its own prefix. A caller
            // that handles only CredentialsAreMissingException would not catch it here.
            source->getAllResources();
            ADD_FAILURE() << "listed without a token";
        } catch (const resources::CannotGetResourceException& failure) {
            EXPECT_EQ(std::string(failure.what()),
                      "RESTResourceDatasource [getAllResources] error: RESTCommonDatasource [getCommonHeaders] Missing "
                      "login credentials for request");
        }
    }
    EXPECT_TRUE(datasource()->getResources({}).empty());
    // Covers the whole test, including the call with a valid token and no ids.
    EXPECT_TRUE(server->service.requests().empty());
}

TEST_F(ResourceQueries, ListsByTypeAndFetchesOneResourceByItsTypesPath) {
    const auto voice = writeResource("voice");
    const auto sound = writeResource("sound");
    auto source = datasource();

    // One voice and one sound exist, so a single result shows that the type filter took effect.
    const auto sounds = source->getAllResources(domain::ResourceType::sound);
    ASSERT_EQ(sounds.size(), 1U);
    EXPECT_EQ(sounds[0].id.toString(), sound);
    EXPECT_EQ(source->getAllResources().size(), 2U);
    EXPECT_EQ(source->getResource(Guid::fromText(voice), domain::ResourceType::voice).id.toString(), voice);
    // The voice exists, but the id is looked up under the path for sounds. The type passed in
    // decides the path, so a wrong type gives the same exception as an unknown id.
    EXPECT_THROW(source->getResource(Guid::fromText(voice), domain::ResourceType::sound),
                 resources::CannotFindResourceException);

    const auto requests = server->service.requests();
    ASSERT_EQ(requests.size(), 4U);
    // These calls run one after another, so the recorded order is the order of the calls. Listing
    // without a type leaves the types parameter out instead of sending it empty.
    EXPECT_EQ(requests[0].params.find("types")->second, "sound");
    EXPECT_EQ(requests[1].params.count("types"), 0U);
    EXPECT_EQ(requests[2].path, "/v1/content/voices/" + voice + "/");
    EXPECT_EQ(requests[3].path, "/v1/content/sounds/" + voice + "/");
    // A value outside the enumeration has no path. It is refused with FormatException before a
    // request is made, so the count stays at 4.
    EXPECT_THROW(source->getResource(Guid::generate(), static_cast<domain::ResourceType>(7)),
                 resources::FormatException);
    EXPECT_EQ(server->service.requests().size(), 4U);
}

TEST_F(ResourceQueries, EveryFailureStatusHasItsException) {
    // One row per answer: the status for each attempt, the body, and the exception type, message
    // and log text expected for it.
    struct Case {
        std::vector<int> answers;  // 500 and 408 are asked twice by the transport
        std::string body;
        std::type_index type;
        std::string message;
        std::string loggedDetail;
    };
    // For 422 the message is the description if that is a text with content, and a fixed sentence
    // otherwise. An empty description and the number 5 both fall back to it, and for the number
    // the whole body goes to the log. Statuses without an exception of their own, here 302 and
    // 409, become UnknownException with the status in its text.
    const std::vector<Case> cases{
        {{400}, "{}", typeid(resources::BadRequestException), "Incorrect request", "response body: []"},
        {{401},
         "{}",
         typeid(datasources::CredentialsUnauthorizedException),
         "The content service refused the access token",
         ""},
        {{403}, "{}", typeid(resources::ForbiddenException), "The given resource does not belong to given user", ""},
        {{404},
         R"({"error":1})",
         typeid(resources::CannotFindResourceException),
         "Requested resource not found",
         "response body: []"},
        {{422},
         R"({"description":"parent is a sound"})",
         typeid(resources::UnprocessableEntityException),
         "parent is a sound",
         "response body: [parent is a sound]"},
        {{422},
         R"({"description":""})",
         typeid(resources::UnprocessableEntityException),
         "The given parent resource does not exist or type is not compatible with requested operation",
         ""},
        {{422},
         R"({"description":5})",
         typeid(resources::UnprocessableEntityException),
         "The given parent resource does not exist or type is not compatible with requested operation",
         R"(response body: [{"description":5}])"},
        {{500, 500},
         "<html>down</html>",
         typeid(resources::InternalServerErrorException),
         "Unexpected error occurs on server side",
         "response body: [<html>down</html>]"},
        {{302}, "", typeid(resources::UnknownException), "Unexpected server return: 302", ""},
        {{409}, "{}", typeid(resources::UnknownException), "Unexpected server return: 409", ""},
    };
    auto source = datasource();
    const auto id = Guid::generate();
    // Requests go to the path with a slash at the end, while the log line checked below shows it
    // without one.
    const auto path = "/v1/content/collections/" + id.toString() + "/";
    for (const auto& item : cases) {
        // A scripted answer is needed for every attempt. With a single 500 the repeated request
        // would get the service's ordinary answer instead and the case would test something else.
        for (const int status : item.answers)
            server->service.script("GET", path, {status, item.body, "application/json", {}});
        // A new capture for each case keeps log lines of earlier cases from satisfying the checks.
        const CapturedLog log;
        std::type_index type = typeid(void);
        // failureOf fills in the type as it returns the text, so the type can be compared only
        // after this line.
        EXPECT_EQ(failureOf([&] { source->getResource(id, domain::ResourceType::collection); }, type), item.message);
        EXPECT_EQ(type, item.type) << item.message;
        // The logged status is that of the last attempt, which is the one the exception is chosen
        // from.
        EXPECT_TRUE(log.contains(fmt::format(
            "RESTResourceDatasource [getResource] -> Server side error {}: get path: [/v1/content/collections/{}]",
            item.answers.back(), id.toString())));
        EXPECT_TRUE(log.contains(item.loggedDetail)) << item.loggedDetail;
    }
}

TEST_F(ResourceQueries, AFailedTransferIsCannotQueryAPI) {
    // Nothing listens on port 1 of the loopback address: the connection is refused.
    data::connection::CDSRestInCurlConnection refused("https://127.0.0.1:1",
                                                      testing::configWithTimeouts(3000, 10000, 10000), server->trust());
    // The datasource is given the addresses of the connection, the authorizer and the executor.
    // They are declared before it and so destroyed after it.
    testing::FixedTokenAuthorizer authorizer(testing::kUserToken);
    TaskExecutor executor(1);
    RESTResourceDatasource unreachable(testing::configWithTimeouts(3000, 10000, 10000), &refused, &authorizer,
                                       &executor, LocalFileFolders({}));
    std::type_index type = typeid(void);
    const auto text = failureOf([&] { unreachable.getResource(Guid::generate(), domain::ResourceType::voice); }, type);
    EXPECT_EQ(type, typeid(resources::CannotQueryAPIException));
    // Error 7 is libcurl's code for a failed connect. Searching backwards from position 0 can
    // match only at the start of the text, so this checks the prefix and leaves the wording after
    // it open.
    EXPECT_EQ(text.rfind("RESTResourceDatasource [getResource] -> http client error 7: ", 0), 0U) << text;
}

TEST(ResourceResponses, ListBodiesAreCheckedBeforeTheirResources) {
    const auto id = Guid::generate().toString();
    // The parser is static and needs no server or token, which is why these tests do without the
    // fixture.
    const auto parse = [](const std::string& body) {
        return RESTResourceDatasource::parseGetResourcesResponse(body, "tag");
    };
    EXPECT_TRUE(parse(R"({"resources":[]})").empty());
    {
        const CapturedLog log;
        // Entries under missing are only reported in the log; they neither fail the call nor add
        // anything to the result.
        EXPECT_TRUE(parse(R"({"resources":[],"missing":[{"resourceId":"a","reason":"b"}]})").empty());
        EXPECT_TRUE(log.contains("Resource 'a' is missing -> reason: b"));
    }
    {
        const CapturedLog log;
        // A missing field of the wrong kind is tolerated with a log line, in contrast to
        // resources, where the wrong kind is an error.
        EXPECT_TRUE(parse(R"({"resources":[],"missing":{}})").empty());
        EXPECT_TRUE(log.contains("field 'missing' is not an array"));
    }
    const nlohmann::json two{{"resources", {resourceJson(id), resourceJson(Guid::generate().toString())}}};
    // The order in the body is kept, so the first resource of the answer is the first result.
    EXPECT_EQ(parse(two.dump()).front().id.toString(), id);

    struct Refusal {
        std::string body;
        std::string message;
    };
    // An absent field and a body that is no object give the same message, while a field that is
    // present but null counts as being of the wrong kind.
    for (const auto& item : std::vector<Refusal>{{R"({"missing":[]})", "cannot find field 'resources'"},
                                                 {"[]", "cannot find field 'resources'"},
                                                 {R"({"resources":{}})", "field 'resources' is not an array"},
                                                 {R"({"resources":null})", "field 'resources' is not an array"}}) {
        try {
            parse(item.body);
            ADD_FAILURE() << item.body;
        } catch (const common::InvalidFormatException& failure) {
            EXPECT_EQ(std::string(failure.what()), item.message);
        }
    }
    // Text that can't be read as JSON, which includes an empty body and anything after the closing
    // brace, is reported as JsonIncorrectFormat, unlike readable JSON with the wrong shape.
    EXPECT_THROW(parse(""), resources::JsonIncorrectFormat);
    EXPECT_THROW(parse(R"({"resources":[]} trailing)"), resources::JsonIncorrectFormat);
    // An entry of missing that is not an object fails with the JSON library's own type_error,
    // which the parser does not translate.
    EXPECT_THROW(parse(R"({"resources":[],"missing":["a"]})"), nlohmann::json::type_error);
    EXPECT_THROW(RESTResourceDatasource::parseGetResourceResponse("", "tag"), resources::JsonIncorrectFormat);
    EXPECT_EQ(RESTResourceDatasource::parseGetResourceResponse(resourceJson(id).dump(), "tag").id.toString(), id);
}

}  // namespace resource_datasource_test
}  // namespace kestrane::cdsa::data::datasources

// The content-changing requests as the stand-in service records them: method, path, body or form,
// remote file names and the ids read from the answers; local files and text ids from the bus are
// checked before anything is sent, and the token never reaches the log.
#include "ResourceDatasourceRig.hpp"
#include "kestrane/cdsagent/common/JsonExceptions.hpp"
#include "kestrane/cdsagent/domain/DatasourceExceptions.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

namespace kestrane::cdsa::data::datasources {
namespace resource_operations_test {

namespace resources = domain::datasources::resources;
using domain::Guid;
using nlohmann::json;
using testing::CapturedLog;

// One file part of a multipart form as the service receives it: the form field, the file name sent
// along, which can differ from the local one, and the content type.
struct ExpectedFile {
    std::string name;
    std::string filename;
    std::string contentType;
};

// One row of the table that drives the test of all operations. The row names the call and
// describes the single request it must cause.
struct Operation {
    std::string name;
    // Operations that return no id give an empty optional, which tells the test to skip the check
    // of the result.
    std::function<std::optional<Guid>(RESTResourceDatasource&)> call;
    std::string method;
    std::string path;
    // An empty optional here or in rawBody means the body is not compared, whereas a rawBody
    // holding an empty string demands an empty body. The form fields and files are always
    // compared, so leaving them empty demands that none were sent.
    std::optional<json> jsonBody;
    std::optional<std::string> rawBody;
    std::map<std::string, std::string> formFields;
    std::vector<ExpectedFile> files;
};

const Guid kResource = Guid::fromText("5b1c7e2a-0d44-4f6e-9a31-2c8d7f0b9e15");
const Guid kCollection = Guid::fromText("c0ffee00-1234-4abc-8def-0123456789ab");
// The id in the service's scripted answers. It differs from the other two, so returning an id from
// the request instead of the answer is noticed.
const Guid kCreated = Guid::fromText("0a0b0c0d-1111-4222-8333-444455556666");

class ResourceOperations : public testing::ResourceDatasourceRig {
protected:
    // The base class has to be set up first, since the files are written into the folders it
    // prepares. The file without an extension is there to show which name and content type are
    // sent when neither can be derived from one.
    void SetUp() override {
        ResourceDatasourceRig::SetUp();
        writeDownload("bell.ogg", "OggS-bytes");
        writeDownload("pic.png", "png-bytes");
        writeDownload("pic", "bare-bytes");
        writeDownload("icon.webp", "webp-bytes");
    }
    static std::string idAnswer() { return json{{"id", kCreated.toString()}}.dump(); }
    // A path in the server's folder but not in the downloads folder, for the checks that such
    // files are refused. The file does not exist until a test writes it.
    static std::string outside() { return (server->folder / "outside.txt").string(); }
};

// The lambdas outlive this function, so those that use its locals or the folder capture them by
// copy. Capturing by reference would leave them dangling by the time the test calls them.
std::vector<Operation> operations(const std::filesystem::path& downloads) {
    const auto r = kResource.toString();
    const auto c = kCollection.toString();
    // The upload is called with the id in upper case while the expected path has it in lower case.
    // This shows that text ids are parsed and written anew, not pasted into the path.
    std::string upper = r;
    // The parameter is unsigned char because std::toupper is undefined for negative values other
    // than EOF, which a plain char could give.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char letter) { return std::toupper(letter); });
    // Folder and file name are separate fields of the request, and both appear as they are in the
    // JSON body. Adding a sound sends no file; that is left to uploadCustomSoundFile.
    const domain::CustomSoundRequest sound{
        kCollection, "Bell", "a bell", {2.5, downloads.string(), "bell.ogg", "f00d"}};
    return {
        {"addCustomSound",
         [=](auto& source) { return source.addCustomSound(sound); },
         "POST",
         "/v1/content/collections/custom/" + c + "/sounds",
         json{{"description", "a bell"},
              {"duration", 2.5},
              {"filename", "bell.ogg"},
              {"hash", "f00d"},
              {"name", "Bell"},
              {"path", downloads.string()}},
         {},
         {},
         {}},
        {"uploadCustomSoundFile",
         [=](auto& source) { return source.uploadCustomSoundFile(upper, "bell.ogg"), std::optional<Guid>(); },
         "POST",
         "/v1/content/sounds/custom/" + r + "/audio",
         {},
         {},
         {},
         {{"file", "bell.ogg", "application/octet-stream"}}},
        {"removeResource from a collection",
         [](auto& source) { return source.removeResource(kResource, kCollection), std::optional<Guid>(); },
         "DELETE",
         "/v1/content/collections/custom/" + c + "/resources/" + r,
         {},
         "",
         {},
         {}},
        {"removeResource voice",
         [](auto& source) {
             // The comma expression runs a call without a result and then yields an empty
             // optional, so that all rows fit the one function type.
             return source.removeResource(kResource, domain::ResourceType::voice), std::optional<Guid>();
         },
         "DELETE",
         "/v1/content/voices/custom/" + r,
         {},
         "",
         {},
         {}},
        {"removeResource collection",
         [](auto& source) {
             // Deletes the collection itself. The path is the beginning of the one that removes a
             // resource from a collection, so the part after the id decides between losing one
             // member and losing the whole collection.
             return source.removeResource(kResource, domain::ResourceType::collection), std::optional<Guid>();
         },
         "DELETE",
         "/v1/content/collections/custom/" + r,
         {},
         "",
         {},
         {}},
        {"updateCustomSound without icon",
         [](auto& source) {
             // The empty icon name leaves the file part out, but the empty description is still
             // sent as a field, so an update can clear it.
             return source.updateCustomSound({kResource, "Bell 2", "", ""}), std::optional<Guid>();
         },
         "POST",
         "/v1/content/sounds/custom/" + r,
         {},
         {},
         {{"description", ""}, {"name", "Bell 2"}},
         {}},
        {"updateCustomSound with icon",
         [](auto& source) {
             // The content type follows from the extension: webp gives image/webp. An updated
             // sound's icon keeps its local file name, unlike the icon of a new voice.
             return source.updateCustomSound({kResource, "Bell 2", "d", "icon.webp"}), std::optional<Guid>();
         },
         "POST",
         "/v1/content/sounds/custom/" + r,
         {},
         {},
         {{"description", "d"}, {"name", "Bell 2"}},
         {{"icon", "icon.webp", "image/webp"}}},
        {"createCustomVoice",
         [](auto& source) {
             // The icon is sent under the voice's name with the extension of the local file, so
             // pic.png for the voice Robot becomes Robot.png. Without a value for the parameters,
             // that field is left out.
             return source.createCustomVoice({kResource, "Robot", std::nullopt, "pic.png"});
         },
         "POST",
         "/v1/content/voices/custom",
         {},
         {},
         {{"name", "Robot"}, {"voiceParentId", r}},
         {{"icon", "Robot.png", "image/png"}}},
        {"createCustomVoice with parameters",
         [](auto& source) {
             // An empty list of parameters is not the same as none: it is sent as []. The local
             // file has no extension, so the remote name is just Robot and the type falls back to
             // application/octet-stream.
             return source.createCustomVoice({kResource, "Robot", std::vector<domain::CustomVoiceParameter>{}, "pic"});
         },
         "POST",
         "/v1/content/voices/custom",
         {},
         {},
         {{"name", "Robot"}, {"parameters", "[]"}, {"voiceParentId", r}},
         {{"icon", "Robot", "application/octet-stream"}}},
        {"createCustomVoice without icon",
         [](auto& source) {
             // Without an icon the request has form fields but no file part.
             return source.createCustomVoice({kResource, "Robot", std::nullopt, ""});
         },
         "POST",
         "/v1/content/voices/custom",
         {},
         {},
         {{"name", "Robot"}, {"voiceParentId", r}},
         {}},
        {"updateCustomVoice icon only",
         [](auto& source) {
             // Neither a name nor parameters are given, so no fields are sent at all. With no
             // voice name to build a remote name from, the icon keeps its local one.
             return source.updateCustomVoice({kResource, std::nullopt, std::nullopt, "icon.webp"}),
                    std::optional<Guid>();
         },
         "POST",
         "/v1/content/voices/custom/" + r,
         {},
         {},
         {},
         {{"icon", "icon.webp", "image/webp"}}},
        {"updateCustomVoice",
         [](auto& source) {
             // The parameters travel as JSON text inside one form field, and the number stays a
             // number there. The icon is named after the new name: pic.png becomes Deep.png.
             return source.updateCustomVoice(
                        {kResource, "Deep", std::vector<domain::CustomVoiceParameter>{{"pitch", -3}}, "pic.png"}),
                    std::optional<Guid>();
         },
         "POST",
         "/v1/content/voices/custom/" + r,
         {},
         {},
         {{"name", "Deep"}, {"parameters", R"([{"name":"pitch","value":-3}])"}},
         {{"icon", "Deep.png", "image/png"}}},
        {"modifyVoiceParameters",
         [](auto& source) {
             // Here the same kind of list is the JSON body itself. Numbers and texts keep their
             // types, 2 and "wet", and the order of the parameters is kept.
             return source.modifyVoiceParameters({kResource, {{"pitch", 2}, {"mix", "wet"}}}), std::optional<Guid>();
         },
         "PATCH",
         "/v1/content/voices/" + r + "/parameters",
         json{{"parameters", {{{"name", "pitch"}, {"value", 2}}, {{"name", "mix"}, {"value", "wet"}}}}},
         {},
         {},
         {}},
        {"saveFavorite",
         [=](auto& source) { return source.saveFavorite(r), std::optional<Guid>(); },
         "PUT",
         "/v1/content/favorites/resources/" + r,
         {},
         "",
         {},
         {}},
        {"deleteFavorite",
         [=](auto& source) { return source.deleteFavorite(r), std::optional<Guid>(); },
         "DELETE",
         "/v1/content/favorites/resources/" + r,
         {},
         "",
         {},
         {}},
        {"addCommunitySoundToCollection",
         [](auto& source) {
             // The sound's id goes into the path and the collection's id into the body; swapping
             // them would still give a well-formed request, so the row checks both.
             return source.addCommunitySoundToCollection({kResource, kCollection});
         },
         "POST",
         "/v2/solvane/content/community/sounds/" + r + "/import",
         json{{"collectionId", c}},
         {},
         {},
         {}},
        {"importCommunitySound",
         [](auto& source) { return source.importCommunitySound(kResource); },
         "POST",
         "/v2/content/community/sounds/" + r + "/favorite",
         {},
         "{}",
         {},
         {}},
        {"importCustomVoice",
         [](auto& source) { return source.importCustomVoice("snap shot/1"); },
         "POST",
         "/v1/content/voices/custom/load",
         json{{"snapshotId", "snap shot/1"}},
         {},
         {},
         {}},
        {"addCustomCollectionImage",
         [=](auto& source) { return source.addCustomCollectionImage(kCollection, downloads / "icon.webp"); },
         "POST",
         "/v1/content/collections/custom/" + c + "/assets/thumbnail",
         {},
         {},
         {},
         {{"file", "icon.webp", "image/webp"}}},
    };
}

TEST_F(ResourceOperations, EachOperationSendsItsMethodPathAndBody) {
    auto source = datasource();
    for (const auto& operation : operations(downloads())) {
        SCOPED_TRACE(operation.name);
        // The requests of the previous row must go, or the check for exactly one request would
        // fail from the second row on.
        server->service.clearRequests();
        // The answer is scripted for the expected method and path. The same id is returned for
        // each row, including operations that ignore the body.
        server->service.script(operation.method, operation.path, {201, idAnswer(), "application/json", {}});

        const auto result = operation.call(*source);

        const auto requests = server->service.requests();
        // Stops the test before requests[0] is read from an empty list.
        ASSERT_EQ(requests.size(), 1U);
        const auto& request = requests[0];
        EXPECT_EQ(request.method, operation.method);
        EXPECT_EQ(request.path, operation.path);
        EXPECT_EQ(request.header("authorization"), testing::kUserToken);
        if (operation.jsonBody) {
            // Compares the parsed values, so the order of the keys and the spacing don't matter.
            EXPECT_EQ(json::parse(request.body), *operation.jsonBody);
            EXPECT_EQ(request.header("Content-Type"), "application/json; charset=utf-8");
        }
        if (operation.rawBody) {
            EXPECT_EQ(request.body, *operation.rawBody);
        }
        // The PUT has no body, so it must not announce a JSON one.
        if (operation.method == "PUT") {
            EXPECT_EQ(request.header("Content-Type").find("json"), std::string::npos);
        }
        EXPECT_EQ(request.formFields, operation.formFields);
        // The counts must agree before the loop below indexes both lists.
        ASSERT_EQ(request.files.size(), operation.files.size());
        for (std::size_t index = 0; index < operation.files.size(); ++index) {
            EXPECT_EQ(request.files[index].name, operation.files[index].name);
            EXPECT_EQ(request.files[index].filename, operation.files[index].filename);
            EXPECT_EQ(request.files[index].contentType, operation.files[index].contentType);
        }
        // For an image the caller gets the id of the collection back, although the answer held
        // kCreated. Other operations with a result return the id from the answer.
        if (result && operation.name == "addCustomCollectionImage") {
            EXPECT_EQ(*result, kCollection);
        } else if (result) {
            EXPECT_EQ(*result, kCreated);
        }
    }
    EXPECT_TRUE(std::filesystem::exists(downloads() / "bell.ogg")) << "a created sound keeps its file";
}

TEST_F(ResourceOperations, AFailedNewSoundRemovesItsLocalFile) {
    const auto path = "/v1/content/collections/custom/" + kCollection.toString() + "/sounds";
    const domain::CustomSoundRequest sound{kCollection, "Bell", "", {1.0, downloads().string(), "bell.ogg", "h"}};
    auto source = datasource();
    // The service refuses the sound, so its file is of no more use, and the datasource deletes it
    // from the downloads folder before the exception reaches the caller.
    server->service.script("POST", path, {400, "{}", "application/json", {}});
    EXPECT_THROW(source->addCustomSound(sound), resources::BadRequestException);
    EXPECT_FALSE(std::filesystem::exists(downloads() / "bell.ogg"));

    // The file is gone from the first attempt. The request is still sent, and the caller sees the
    // service's refusal, not an error about the file.
    server->service.script("POST", path, {422, R"({"description":"limit_reached"})", "application/json", {}});
    EXPECT_THROW(source->addCustomSound(sound), resources::UnprocessableEntityException)
        << "the file already gone is no error";
}

TEST_F(ResourceOperations, AnswersWithoutAReadableIdAreRefused) {
    struct Case {
        // Each row brings its own assertion, because the exception type in EXPECT_THROW has to be
        // fixed at compile time and can't be a value in the table.
        std::string body;
        std::function<void(const std::function<void()>&)> expect;
    };
    // Three kinds of failure are told apart: readable JSON without an id gives
    // InvalidFormatException, an id that is no text gives the JSON library's type_error, and a
    // body that is not JSON gives JsonIncorrectFormat.
    const std::vector<Case> cases{
        {R"({"id":")" + kCreated.toString() + R"("})", [](const auto& call) { EXPECT_NO_THROW(call()); }},
        {"{}", [](const auto& call) { EXPECT_THROW(call(), common::InvalidFormatException); }},
        {"[1]", [](const auto& call) { EXPECT_THROW(call(), common::InvalidFormatException); }},
        {R"({"id":5})", [](const auto& call) { EXPECT_THROW(call(), json::type_error); }},
        {"", [](const auto& call) { EXPECT_THROW(call(), resources::JsonIncorrectFormat); }},
        {"not json", [](const auto& call) { EXPECT_THROW(call(), resources::JsonIncorrectFormat); }},
    };
    for (const auto& item : cases) {
        item.expect([&] { RESTResourceDatasource::parseIdResponse(item.body, "tag"); });
    }
    // A text that is no Guid does not throw but gives the nil Guid, so callers of the parser can't
    // rely on an exception for it.
    EXPECT_TRUE(RESTResourceDatasource::parseIdResponse(R"({"id":"no guid"})", "tag").isNil());
    const CapturedLog log;
    EXPECT_THROW(RESTResourceDatasource::parseIdResponse("{", "tag"), resources::JsonIncorrectFormat);
    // The tag passed by the caller starts the log line, which shows which operation got the
    // unreadable answer.
    EXPECT_TRUE(log.contains("tag parse response error ["));
}

TEST_F(ResourceOperations, LocalFilesOutsideTheAgentsFoldersAreRefusedWithoutARequest) {
    std::ofstream(outside()) << "not yours";
    // The link lies inside the downloads folder while its target does not, so checking the name or
    // the unresolved path alone would accept it.
    std::filesystem::create_symlink(outside(), downloads() / "link.ogg");
    std::filesystem::create_directories(downloads() / "folder.ogg");
    // Opening a pipe for reading normally blocks until something opens it for writing, so it has
    // to be recognised by its kind before it is opened, or the test would hang here.
    ASSERT_EQ(::mkfifo((downloads() / "pipe.ogg").c_str(), 0600), 0);
    auto source = datasource();
    const auto r = kResource.toString();
    // The cases reach outside the folder by relative path, absolute path and link, use something
    // that is no regular file, pass text that is no Guid, or ask for a type that can't be removed
    // this way.
    const std::vector<std::function<void()>> refused{
        [&] { source->uploadCustomSoundFile(r, "../outside.txt"); },
        [&] { source->uploadCustomSoundFile(r, outside()); },
        [&] { source->uploadCustomSoundFile(r, "link.ogg"); },
        [&] { source->uploadCustomSoundFile(r, "folder.ogg"); },
        [&] { source->uploadCustomSoundFile(r, "pipe.ogg"); },
        [&] {
            source->updateCustomSound({kResource, "n", "d", "../outside.txt"});
        },
        [&] {
            // An absolute path is refused for an icon too, whether or not the file exists on the
            // machine.
            source->createCustomVoice({kResource, "Robot", std::nullopt, "/etc/hostname"});
        },
        [&] {
            source->updateCustomVoice({kResource, "Robot", std::nullopt, "link.ogg"});
        },
        [&] { source->addCustomCollectionImage(kCollection, outside()); },
        [&] { source->addCustomCollectionImage(kCollection, downloads() / ".." / "outside.txt"); },
        [&] {
            // The file exists under the given folder and the name is plain; it is the folder in
            // the request that is not one of the agent's.
            source->addCustomSound({kCollection, "n", "d", {1.0, server->folder.string(), "outside.txt", "h"}});
        },
        [&] { source->saveFavorite("../../admin"); },
        [&] { source->deleteFavorite(""); },
        [&] { source->uploadCustomSoundFile("not-a-guid", "bell.ogg"); },
        [&] { source->removeResource(kResource, domain::ResourceType::sound); },
    };
    for (std::size_t index = 0; index < refused.size(); ++index) {
        // All cases must fail with the same exception, so a caller sees one kind of error for
        // unusable local input. The index tells which case failed.
        EXPECT_THROW(refused[index](), resources::FormatException) << "case " << index;
    }
    EXPECT_TRUE(server->service.requests().empty());
    // A failed new sound normally has its local file deleted. The refused request above named this
    // file, so its survival shows that the deletion does not reach beyond the agent's folders.
    EXPECT_TRUE(std::filesystem::exists(outside()));
}

TEST_F(ResourceOperations, WithoutATokenNothingIsSent) {
    auto source = datasource("INVALID");
    // The id and the snapshot are valid here, so the missing token is the only reason left to
    // refuse the calls.
    EXPECT_THROW(source->saveFavorite(kResource.toString()), domain::datasources::CredentialsAreMissingException);
    EXPECT_THROW(source->importCustomVoice("s"), domain::datasources::CredentialsAreMissingException);
    EXPECT_TRUE(server->service.requests().empty());
}

TEST_F(ResourceOperations, TheTokenNeverReachesTheLogOrTheCrashBreadcrumbs) {
    const std::string secret = "secret-token-7d2e91";
    // Started before the datasource is made, so that lines written during its construction are
    // searched as well.
    const CapturedLog log;
    auto source = datasource(secret);
    const auto favourite = "/v1/content/favorites/resources/" + kResource.toString();
    // Only the first PUT gets the 503. The repeated one is answered normally, so saveFavorite
    // returns without an exception, and the retry writes its own log line.
    server->service.script("PUT", favourite, {503, "", "application/json", {}});
    source->saveFavorite(kResource.toString());
    // A refused token is the case where an error text is most likely to mention it, so its log
    // lines are searched too.
    server->service.script("DELETE", favourite, {401, R"({"description":"bad token"})", "application/json", {}});
    EXPECT_THROW(source->deleteFavorite(kResource.toString()), domain::datasources::CredentialsUnauthorizedException);
    server->writeContent("resources/" + kResource.toString() + ".json",
                         testing::resourceJson(kResource.toString()).dump());
    // Adds a GET made through the batches, after the PUT and the DELETE; the multipart POST below
    // completes the set of request kinds.
    EXPECT_EQ(source->getResources({kResource}).size(), 1U);
    server->service.script("POST", "/v1/content/voices/custom", {201, idAnswer(), "application/json", {}});
    source->createCustomVoice({kResource, "Robot", std::nullopt, "pic.png"});

    // These two checks come first so that the search below can't succeed on an empty log: the
    // retry must have been logged, and the authorization header must appear with its value masked.
    ASSERT_TRUE(log.contains("Retry PUT request")) << "the retry left its breadcrumb in the log";
    ASSERT_TRUE(log.contains("header: name[authorization] value[" + std::string(connection::kMaskedSecret) + "]"));
    for (const auto& line : log.lines())
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
    // The masking concerns the log alone; the service still received the real token.
    EXPECT_EQ(server->service.requests().back().header("authorization"), secret);
}

}  // namespace resource_operations_test
}  // namespace kestrane::cdsa::data::datasources

#include "CustomContent.hpp"

#include "DefaultCatalogue.hpp"

#include "kestrane/json/Json.hpp"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <stdexcept>

namespace kestrane::tools {

namespace {

using nlohmann::json;

constexpr std::string_view kCollectionName = "My sounds";

ScriptedResponse answer(int status, const json& body) { return {status, body.dump(), "application/json", {}}; }
ScriptedResponse refusal(int status, const std::string& description) {
    return answer(status, {{"description", description}});
}

std::string newId() {
    std::array<unsigned char, 16> bytes{};
    RAND_bytes(bytes.data(), static_cast<int>(bytes.size()));
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        if (index == 4 || index == 6 || index == 8 || index == 10)
            text += '-';
        text += kDigits[bytes[index] >> 4];
        text += kDigits[bytes[index] & 0x0F];
    }
    return text;
}

// A name that stays one file of its folder.
bool isPlainFileName(const std::string& name) {
    static const std::regex pattern("^[A-Za-z0-9_][A-Za-z0-9._-]{0,199}$");
    return std::regex_match(name, pattern) && name.find("..") == std::string::npos;
}

std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error) ||
        std::filesystem::file_size(path, error) > StandInCustomContent::kMaxFileBytes)
        return std::nullopt;
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The resources as the catalogue keeps them: resources/<id>.json.
class Manifests {
public:
    explicit Manifests(std::filesystem::path folder) : folder_(std::move(folder)) {}

    std::optional<json> read(const std::string& id) const {
        const auto text = readFile(file(id));
        if (!text)
            return std::nullopt;
        auto manifest = json::parse(*text, nullptr, false);
        if (manifest.is_discarded() || !manifest.is_object())
            return std::nullopt;
        return manifest;
    }
    // A custom sound of the user's, by id.
    std::optional<json> customSound(const std::string& id) const {
        auto manifest = read(id);
        if (!manifest || manifest->value("type", "") != "sound" || !manifest->value("custom", false))
            return std::nullopt;
        return manifest;
    }
    void write(const json& manifest) const { writeFile(file(manifest.at("id").get<std::string>()), manifest.dump(2)); }
    void remove(const std::string& id) const { std::filesystem::remove(file(id)); }

private:
    std::filesystem::path file(const std::string& id) const { return folder_ / (id + ".json"); }
    std::filesystem::path folder_;
};

json asset(const std::string& type, const std::string& name, const std::string& hash, const std::string& url,
           std::size_t size, bool synchronized) {
    return {{"id", newId()},          {"hash", hash}, {"updatedAt", "2026-01-01T00:00:00Z"},
            {"type", type},           {"url", url},   {"name", name},
            {"size", size},           {"isPrivate", true},
            {"synchronized", synchronized}};
}

// The asset of the type in the manifest, made when absent.
json& assetOfType(json& manifest, const std::string& type) {
    auto& assets = manifest["assets"];
    const auto found = std::find_if(assets.begin(), assets.end(),
                                    [&](const json& entry) { return entry.value("type", "") == type; });
    if (found != assets.end())
        return *found;
    assets.push_back(json::object());
    return assets.back();
}

std::optional<std::string> textMember(const json& object, const char* key) {
    if (!object.contains(key) || !object.at(key).is_string())
        return std::nullopt;
    return object.at(key).get<std::string>();
}

// What a name may be: one line of text, not empty, bounded.
std::optional<std::string> nameRefusal(const std::string& name) {
    if (name.empty())
        return "The name is empty";
    if (name.size() > StandInCustomContent::kMaxNameChars)
        return "The name is longer than " + std::to_string(StandInCustomContent::kMaxNameChars) + " bytes";
    if (name.find_first_of("\r\n") != std::string::npos)
        return "The name has a line break";
    return std::nullopt;
}

const RecordedRequest::FilePart* filePart(const RecordedRequest& request, const std::string& name) {
    const auto found = std::find_if(request.files.begin(), request.files.end(),
                                    [&](const RecordedRequest::FilePart& part) { return part.name == name; });
    return found == request.files.end() ? nullptr : &*found;
}

// A file part beyond the stand-in's size limit is refused with the limit named; an absent one is no refusal.
std::optional<ScriptedResponse> oversized(const RecordedRequest::FilePart* part, const std::string& what) {
    if (part == nullptr || part->content.size() <= StandInCustomContent::kMaxFileBytes)
        return std::nullopt;
    return refusal(413, "The " + what + " is larger than " + std::to_string(StandInCustomContent::kMaxFileBytes) +
                            " bytes");
}

std::string field(const RecordedRequest& request, const std::string& name) {
    const auto found = request.formFields.find(name);
    return found == request.formFields.end() ? std::string() : found->second;
}

bool isId(const std::string& text) {
    static const std::regex pattern("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
    return std::regex_match(text, pattern);
}

// The path's parts after the prefix, split at '/'; empty when the first part (and the third, where there
// is one) is no resource id, so that no id names a file outside its folder.
std::vector<std::string> partsAfter(const std::string& path, const std::string& prefix) {
    std::vector<std::string> parts;
    std::string rest = path.substr(prefix.size());
    for (std::size_t start = 0; start <= rest.size();) {
        const auto end = rest.find('/', start);
        parts.push_back(rest.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (!isId(parts[0]) || (parts.size() > 2 && !isId(parts[2])))
        return {};
    return parts;
}

const std::string kCollections = "/v1/content/collections/custom/";
const std::string kSounds = "/v1/content/sounds/custom/";
const std::string kVoices = "/v1/content/voices/custom/";

// The icon, as a file of the form, becomes the resource's "icon" asset, served under assets/<id>/.
void takeIcon(json& manifest, const RecordedRequest::FilePart& icon, const std::filesystem::path& folder,
              const std::string& baseUrl) {
    const auto id = manifest.at("id").get<std::string>();
    const auto served = "assets/" + id + "/icon.webp";
    writeFile(folder / served, icon.content);
    assetOfType(manifest, "icon") =
        asset("icon", id + ".webp", sha256Hex(icon.content), baseUrl + "/" + served, icon.content.size(), true);
}

}  // namespace

StandInCustomContent::StandInCustomContent(StandInContentService& server, std::filesystem::path contentFolder)
    : server_(server), folder_(std::move(contentFolder)), collectionId_(idFor("collection:My sounds")) {
    const json collection{{"id", collectionId_},
                          {"manifestFormatVersion", "1.0.0"},
                          {"type", "collection"},
                          {"name", kCollectionName},
                          {"description", "The sounds you imported"},
                          {"custom", true},
                          {"tags", json::array()},
                          {"assets", json::array()},
                          {"dependencies", json::array()}};
    Manifests(folder_ / "resources").write(collection);
    server_.route("POST", kCollections, [this](const RecordedRequest& request) { return create(request); });
    server_.route("POST", kSounds, [this](const RecordedRequest& request) {
        return request.path.ends_with("/audio") ? upload(request) : update(request);
    });
    server_.route("DELETE", kCollections, [this](const RecordedRequest& request) { return remove(request); });
    server_.route("POST", kVoices, [this](const RecordedRequest& request) { return updateVoice(request); });
}

std::string StandInCustomContent::addCustomVoice(const std::string& parentId, const std::string& name) {
    const std::lock_guard lock(mutex_);
    const Manifests manifests(folder_ / "resources");
    auto voice = manifests.read(parentId);
    if (!voice || voice->value("type", "") != "voice")
        throw std::runtime_error("No catalogue voice " + parentId + " to make a custom voice of");
    const auto id = idFor("voice:" + name);
    (*voice)["id"] = id;
    (*voice)["name"] = name;
    (*voice)["custom"] = true;
    (*voice)["voiceParentId"] = parentId;
    manifests.write(*voice);
    return id;
}


ScriptedResponse StandInCustomContent::create(const RecordedRequest& request) {
    const auto parts = partsAfter(request.path, kCollections);
    if (parts.size() != 2 || parts[1] != "sounds")
        return refusal(404, "No such endpoint");
    const auto body = json::parse(request.body, nullptr, false);
    if (!body.is_object())
        return refusal(400, "The body is not a JSON object");
    const auto name = textMember(body, "name");
    const auto filename = textMember(body, "filename");
    const auto hash = textMember(body, "hash");
    if (!name || !filename || !hash || !body.contains("duration") || !body.at("duration").is_number())
        return refusal(400, "A sound needs a name, a filename, a hash and a duration");
    if (const auto refused = nameRefusal(*name))
        return refusal(422, *refused);
    if (!isPlainFileName(*filename))
        return refusal(422, "The filename is not a plain file name");
    const std::lock_guard lock(mutex_);
    const Manifests manifests(folder_ / "resources");
    auto collection = parts[0] == collectionId_ ? manifests.read(parts[0]) : std::nullopt;
    if (!collection)
        return refusal(404, "Collection not found");
    const auto id = newId();
    const json sound{{"id", id},
                     {"manifestFormatVersion", "1.0.0"},
                     {"type", "sound"},
                     {"name", *name},
                     {"description", textMember(body, "description").value_or("")},
                     {"custom", true},
                     {"tags", json::array()},
                     {"assets", {asset("audio", *filename, *hash, "", 0, false)}},
                     {"dependencies", json::array()},
                     {"duration", body.at("duration")},
                     {"options", defaultSoundOptions()}};
    manifests.write(sound);
    (*collection)["dependencies"].push_back(id);
    manifests.write(*collection);
    return answer(201, {{"id", id}});
}

ScriptedResponse StandInCustomContent::upload(const RecordedRequest& request) {
    const auto parts = partsAfter(request.path, kSounds);
    const auto* file = filePart(request, "file");
    if (parts.size() != 2 || file == nullptr)
        return refusal(400, "The audio comes as the form file \"file\"");
    if (auto refused = oversized(file, "audio"))
        return *refused;
    const std::lock_guard lock(mutex_);
    const Manifests manifests(folder_ / "resources");
    auto sound = manifests.customSound(parts[0]);
    if (!sound)
        return refusal(404, "Sound not found");
    auto& audio = assetOfType(*sound, "audio");
    const auto name = audio.value("name", "");
    if (!isPlainFileName(name))
        return refusal(422, "The sound's audio has no plain file name");
    const auto served = "assets/" + parts[0] + "/" + name;
    writeFile(folder_ / served, file->content);
    audio = asset("audio", name, sha256Hex(file->content), server_.baseUrl() + "/" + served, file->content.size(),
                  true);
    manifests.write(*sound);
    return answer(200, json::object());
}

ScriptedResponse StandInCustomContent::update(const RecordedRequest& request) {
    const auto parts = partsAfter(request.path, kSounds);
    if (parts.size() != 1)
        return refusal(404, "No such endpoint");
    const auto name = field(request, "name");
    if (const auto refused = nameRefusal(name))
        return refusal(422, *refused);
    const auto* icon = filePart(request, "icon");
    if (auto refused = oversized(icon, "icon"))
        return *refused;
    const std::lock_guard lock(mutex_);
    const Manifests manifests(folder_ / "resources");
    auto sound = manifests.customSound(parts[0]);
    if (!sound)
        return refusal(404, "Sound not found");
    (*sound)["name"] = name;
    (*sound)["description"] = field(request, "description");
    if (icon != nullptr)
        takeIcon(*sound, *icon, folder_, server_.baseUrl());
    manifests.write(*sound);
    return answer(200, json::object());
}

ScriptedResponse StandInCustomContent::updateVoice(const RecordedRequest& request) {
    const auto parts = partsAfter(request.path, kVoices);
    if (parts.size() != 1)
        return refusal(404, "No such endpoint");
    const auto* icon = filePart(request, "icon");
    const bool renamed = request.formFields.contains("name");
    if (renamed) {
        if (const auto refused = nameRefusal(field(request, "name")))
            return refusal(422, *refused);
    }
    if (auto refused = oversized(icon, "icon"))
        return *refused;
    const std::lock_guard lock(mutex_);
    const Manifests manifests(folder_ / "resources");
    auto voice = manifests.read(parts[0]);
    if (!voice || voice->value("type", "") != "voice" || !voice->value("custom", false))
        return refusal(404, "Voice not found");
    if (renamed)
        (*voice)["name"] = field(request, "name");
    if (icon != nullptr)
        takeIcon(*voice, *icon, folder_, server_.baseUrl());
    manifests.write(*voice);
    return answer(200, json::object());
}

ScriptedResponse StandInCustomContent::remove(const RecordedRequest& request) {
    const auto parts = partsAfter(request.path, kCollections);
    if (parts.size() != 3 || parts[1] != "resources")
        return refusal(404, "No such endpoint");
    const std::lock_guard lock(mutex_);
    const Manifests manifests(folder_ / "resources");
    auto collection = parts[0] == collectionId_ ? manifests.read(parts[0]) : std::nullopt;
    if (!collection)
        return refusal(404, "Collection not found");
    auto& members = (*collection)["dependencies"];
    const auto member = std::find(members.begin(), members.end(), json(parts[2]));
    if (member == members.end())
        return refusal(404, "The resource is not in the collection");
    members.erase(member);
    manifests.write(*collection);
    if (manifests.customSound(parts[2])) {
        manifests.remove(parts[2]);
        std::error_code ignored;
        std::filesystem::remove_all(folder_ / "assets" / parts[2], ignored);
    }
    return answer(200, json::object());
}

}  // namespace kestrane::tools

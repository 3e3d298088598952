#include "BusTestSupport.hpp"
#include "RequesterRig.hpp"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

namespace kestrane::wstest {
namespace icons_test {

namespace fs = std::filesystem;

std::string pngBytes(int side) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(QColor(10, 200, 30, 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

std::string base64(const std::string& bytes) { return QByteArray::fromStdString(bytes).toBase64().toStdString(); }

// A catalogue of one voice and one sound whose icons have the given file names, in a cache folder of the test's.
struct IconRig {
    explicit IconRig(const std::string& voiceIcon = "voice.png", const std::string& soundIcon = "sound.png")
        : rig(environment()) {
        emit rig.bus.notifyGetAllResourcesResponse(resources(json::array(
            {{{"voices", json::array({{{"id", "v1"}, {"assets", json::array({iconAsset("av", voiceIcon)})}}})},
              {"sounds", json::array({{{"id", "s1"}, {"assets", json::array({iconAsset("as", soundIcon)})}}})}}})));
        rig.bus.sent.clear();
        rig.pushes.clear();
    }

    ws::control_api::RequesterEnvironment environment() {
        ws::control_api::RequesterEnvironment env;
        env.cacheDirectory = cache.path().toStdString();
        return env;
    }

    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(fs::path(cache.path().toStdString()) / name, std::ios::binary) << bytes;
    }

    QTemporaryDir cache;
    RequesterRig rig;
};

TEST(Icons, ACachedIconIsAnsweredAtOnce) {
    IconRig icons;
    const auto icon = pngBytes(32);
    icons.write("sound.png", icon);
    icons.write("voice.png", icon);
    const auto sound = icons.rig.ask(request("1", "getBitmap", {{"memeId", "s1"}}));
    ASSERT_EQ(sound.size(), 1u);
    EXPECT_EQ(sound[0].dump(), json({{"actionID", "1"}, {"actionId", "1"},
                                     {"actionObject", {{"memeId", "s1"}, {"result", {{"default", base64(icon)}, {"image", base64(icon)}}}}},
                                     {"actionType", "getBitmap"}, {"appVersion", "0.4.96"}, {"context", ""}})
                                   .dump());
    const auto voice = icons.rig.ask(request("2", "getBitmap", {{"voiceID", "v1"}})).at(0);
    const auto& result = voice["actionObject"]["result"];
    EXPECT_EQ(result["default"], base64(icon));
    EXPECT_EQ(result["transparent"], base64(icon));
    const QImage selected = QImage::fromData(QByteArray::fromBase64(QByteArray::fromStdString(result["selected"])));
    EXPECT_EQ(selected.size(), QSize(144, 144)) << "the icon stretched over the background";
    EXPECT_EQ(voice["actionObject"]["voiceID"], "v1");
    // Both keys: looked up as the sound, answered in the voice form.
    const auto both = icons.rig.ask(request("3", "getBitmap", {{"memeId", "s1"}, {"voiceID", "other"}})).at(0);
    EXPECT_EQ(both["actionObject"]["voiceID"], "other");
    EXPECT_TRUE(icons.rig.bus.sent.empty()) << "nothing downloaded";
}

TEST(Icons, AVoiceIconThatIsNoPictureIsSentPlain) {
    IconRig icons;
    bustest::LogCapture log;
    icons.write("voice.png", "just text");
    const auto result = icons.rig.ask(request("1", "getBitmap", {{"voiceID", "v1"}})).at(0)["actionObject"]["result"];
    EXPECT_EQ(result["selected"], base64("just text"));
    EXPECT_EQ(log.count("Crash-report event: ControlAPI: onNotifyAssetAvailableEvent() could not generate selected icon"), 1u);
}

TEST(Icons, TwoRequestsForAMissingIconShareOneDownload) {
    IconRig icons;
    const auto other = std::make_shared<RecordingSender>();
    icons.rig.requester->requestData({"/v1", request("1", "getBitmap", {{"memeId", "s1"}}), icons.rig.sender});
    icons.rig.requester->requestData({"/v1", request("2", "getBitmap", {{"memeId", "s1"}}), other});
    EXPECT_EQ(json(icons.rig.bus.sent).dump(),
              R"([{"object":[{"hash":"hash-as","id":"as","name":"sound.png"}],"type":"DownloadAssets"}])");
    EXPECT_TRUE(icons.rig.sender->replies.empty());
    emit icons.rig.bus.notifyAssetAvailable({{"object", {{"id", "as"}, {"name", "downloaded.png"}}}});
    EXPECT_TRUE(other->replies.empty()) << "the file is not there yet: the requests wait on";
    icons.write("downloaded.png", "icon");
    emit icons.rig.bus.notifyAssetAvailable({{"object", {{"id", "as"}, {"name", "downloaded.png"}}}});
    ASSERT_EQ(icons.rig.sender->replies.size(), 1u);
    ASSERT_EQ(other->replies.size(), 1u);
    EXPECT_EQ(other->replies[0]["actionId"], "2");
    EXPECT_EQ(other->replies[0]["actionObject"]["result"]["image"], base64("icon"));
    EXPECT_EQ(icons.rig.requester->pendingAssetCount(), 0u);
}

// Names come from content data: only a plain regular file of the cache folder, within the size limit, is read.
TEST(Icons, NamesOutsideTheCacheFolderAndUnfitFilesAreRefused) {
    QTemporaryDir outside;
    const auto secret = fs::path(outside.path().toStdString()) / "secret.png";
    std::ofstream(secret, std::ios::binary) << pngBytes(8);
    struct Case {
        std::string name;
        std::function<void(const fs::path& cache)> make;
    };
    const Case cases[] = {
        {"../secret.png", [](const fs::path&) {}},
        {"sub/sound.png", [](const fs::path& cache) { fs::create_directory(cache / "sub");
                                                      std::ofstream(cache / "sub" / "sound.png") << "x"; }},
        {secret.string(), [](const fs::path&) {}},
        {"..", [](const fs::path&) {}},
        {"folder", [](const fs::path& cache) { fs::create_directory(cache / "folder"); }},
        {"link.png", [&](const fs::path& cache) { fs::create_symlink(secret, cache / "link.png"); }},
        {"huge.png", [](const fs::path& cache) {
             std::ofstream(cache / "huge.png").close();
             fs::resize_file(cache / "huge.png", ws::control_api::kMaxIconFileBytes + 1);
         }},
    };
    for (const auto& c : cases) {
        IconRig icons("voice.png", c.name);
        bustest::LogCapture log;
        c.make(icons.cache.path().toStdString());
        EXPECT_TRUE(icons.rig.ask(request("1", "getBitmap", {{"memeId", "s1"}})).empty()) << c.name;
        EXPECT_TRUE(icons.rig.bus.sent.empty()) << c.name << ": nothing downloaded for it either";
        EXPECT_EQ(log.count("Crash-report event: ControlAPI: getBitmap() refused icon"), 1u) << c.name;
    }
}

TEST(Icons, RequestsForNothingKnownAreReportedUnanswered) {
    IconRig icons;
    bustest::LogCapture log;
    EXPECT_TRUE(icons.rig.ask(request("1", "getBitmap", {{"other", "s1"}})).empty());
    EXPECT_TRUE(icons.rig.ask(request("2", "getBitmap", "s1")).empty());
    EXPECT_TRUE(icons.rig.ask(request("3", "getBitmap", {{"memeId", "unknown"}})).empty());
    EXPECT_EQ(log.count("ControlAPI: Invalid getBitMap request"), 4u) << "a log line and a crash report each";
    EXPECT_EQ(log.count("ControlAPI: getBitmap() of uncached resource"), 2u);
    EXPECT_TRUE(icons.rig.bus.sent.empty());
}

TEST(Icons, ParkedRequestsExpireByTheClockOrWhenSwitchedOff) {
    IconRig icons;
    icons.rig.ask(request("1", "getBitmap", {{"memeId", "s1"}}));
    ASSERT_EQ(icons.rig.requester->pendingAssetCount(), 1u);
    icons.rig.clock->now += std::chrono::milliseconds(1800900);
    icons.rig.requester->cleanUpPendingRequests();
    EXPECT_EQ(icons.rig.requester->pendingAssetCount(), 1u) << "1800 whole seconds are not more than 1800";
    icons.rig.clock->now += std::chrono::milliseconds(100);
    icons.rig.requester->cleanUpPendingRequests();
    EXPECT_EQ(icons.rig.requester->pendingAssetCount(), 0u);
    icons.rig.ask(request("2", "getBitmap", {{"voiceID", "v1"}}));
    icons.rig.requester->clearPendingRequests();
    EXPECT_EQ(icons.rig.requester->pendingAssetCount(), 0u);
}

}  // namespace icons_test
}  // namespace kestrane::wstest

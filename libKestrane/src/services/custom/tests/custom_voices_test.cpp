#include "ImportRig.hpp"
#include "kestrane/services/custom/CustomVoicesService.hpp"

#include <gtest/gtest.h>


namespace kestrane {
namespace custom_voices_test {

using customtest::ImportRig;
using nlohmann::json;

class CustomVoices : public ::testing::Test {
protected:
    ImportRig rig;
    std::filesystem::path icons = rig.scratch.path() / "data" / "cache";
    CustomVoicesService service{&rig.bus, &rig.actions, &rig.dialogs, &rig.images, icons};
};

TEST_F(CustomVoices, CancelAnswersAnEmptyObjectAndCreatesNothing) {
    rig.cancel();
    emit rig.actions.addCustomVoiceImageRequest();
    EXPECT_EQ(rig.frontEndPayloads(), std::vector<json>{json::parse(R"({"type":"AddCustomVoiceImage","object":{}})")});
    EXPECT_FALSE(std::filesystem::exists(icons));
}

TEST_F(CustomVoices, EachPictureBecomesItsOwnTemporaryIcon) {
    const auto replies = rig.convertTwoPictures(&IAppActionHandler::addCustomVoiceImageRequest);
    ASSERT_EQ(replies.size(), 2u);
    for (const auto& reply : replies) {
        EXPECT_EQ(reply["type"], "AddCustomVoiceImage");
        const auto icon = reply["object"]["icon"].get<std::string>();
        EXPECT_TRUE(customtest::isTemporaryName(icon, "tmp_voice_icon_", ".webp")) << icon;
        customtest::expectWebp(icons / icon, QSize(144, 144));
    }
    EXPECT_NE(replies[0]["object"]["icon"], replies[1]["object"]["icon"]);
}

TEST_F(CustomVoices, UnreadablePictureIsAnsweredWithTheConversionCode) {
    mediatest::writeText(rig.file("notes.png"), "no picture\n");
    rig.choose(rig.file("notes.png"));
    emit rig.actions.addCustomVoiceImageRequest();
    const auto replies = rig.frontEndPayloads();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["type"], "AddCustomVoiceImage");
    EXPECT_EQ(replies[0]["error"]["code"], 6);
    EXPECT_EQ(replies[0]["error"]["description"].get<std::string>().rfind(
                  "Error while converting image file: ImageFileConversion:Error while reading input file: '", 0),
              0u);
}

}  // namespace custom_voices_test
}  // namespace kestrane

// Which devices streaming starts with: the agent's own choice of the defaults, and the command-line
// client's choice by id or name.
#include "StreamDeviceChoice.hpp"
#include "kestrane/audioagent/service/DefaultStreamDevices.hpp"
#include "kestrane/audioagent/service/StreamEventPayloads.hpp"

#include <gtest/gtest.h>

#include <variant>

namespace kestrane::audioagent {
namespace device_choice_test {

// The name users see is the server's name with "Device " in front, such as "Device mic" for "mic".
// The two differ so that a case can show which of them was matched.
AudioDevice device(std::int32_t id, std::string serverName, AudioDeviceType type, bool isDefault = false) {
    AudioDevice made;
    made.id = id;
    made.uniqueDeviceId = serverName;
    made.name = "Device " + serverName;
    made.type = type;
    made.isDefault = isDefault;
    return made;
}

constexpr auto In = AudioDeviceType::Input;
constexpr auto Out = AudioDeviceType::Output;

// One row of the table: the devices the server lists, and the ids expected of the choice in the
// order source, virtual microphone, headphones.
struct DefaultsCase {
    const char* name;
    std::vector<AudioDevice> devices;
    std::optional<StreamDeviceIds> chosen;  // none: refused
};

class DefaultStreamDevices : public ::testing::TestWithParam<DefaultsCase> {};

TEST_P(DefaultStreamDevices, AreTheServersDefaultsUnlessTheyFeedTheVoiceBack) {
    const auto result = chooseDefaultStreamDevices(GetParam().devices);
    if (GetParam().chosen) {
        ASSERT_TRUE(result) << result.error().description;
        EXPECT_EQ(idsOf(result.value()), *GetParam().chosen);
    } else {
        ASSERT_FALSE(result);
        // A refusal has to say why, but its wording is left open.
        EXPECT_FALSE(result.error().description.empty());
    }
}

// In the first row {4, 3, 1} joins the default source, the virtual microphone, which is found
// without being a default, and the default sink. Using the virtual microphone's source or monitor
// as input, or the virtual microphone as the headphones, would lead the voice back into itself.
// Such defaults are refused, not replaced: the second row is refused although the ordinary source
// 4 is in its list.
INSTANTIATE_TEST_SUITE_P(
    Table, DefaultStreamDevices,
    ::testing::Values(DefaultsCase{"Defaults",
                                   {device(2, "speakers.monitor", In), device(4, "mic", In, true),
                                    device(6, "kestrane_virtual_microphone_source", In),
                                    device(1, "speakers", Out, true), device(3, "kestrane_virtual_microphone", Out)},
                                   StreamDeviceIds{4, 3, 1}},
                      DefaultsCase{"DefaultSourceIsTheVirtualMicrophone",
                                   {device(4, "mic", In), device(6, "kestrane_virtual_microphone_source", In, true),
                                    device(1, "speakers", Out, true), device(3, "kestrane_virtual_microphone", Out)},
                                   std::nullopt},
                      DefaultsCase{"DefaultSourceIsTheVirtualMicrophonesMonitor",
                                   {device(8, "kestrane_virtual_microphone.monitor", In, true),
                                    device(1, "speakers", Out, true), device(3, "kestrane_virtual_microphone", Out)},
                                   std::nullopt},
                      DefaultsCase{"DefaultSinkIsTheVirtualMicrophone",
                                   {device(4, "mic", In, true), device(3, "kestrane_virtual_microphone", Out, true)},
                                   std::nullopt},
                      DefaultsCase{"NoSource",
                                   {device(1, "speakers", Out, true), device(3, "kestrane_virtual_microphone", Out)},
                                   std::nullopt},
                      DefaultsCase{"NoVirtualMicrophone",
                                   {device(4, "mic", In, true), device(1, "speakers", Out, true)},
                                   std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct ByNameCase {
    const char* name;
    // An id in decimal, a server name or a name users see; all three arrive as text, as they would
    // from a command line.
    std::string input;
    // With none given, the default sink is expected, which in the list below is speakers with id
    // 1.
    std::optional<std::string> monitor;
    std::optional<tools::StreamDeviceChoice> chosen;  // none: refused
};

class ClientDeviceChoice : public ::testing::TestWithParam<ByNameCase> {};

// The client's choice reads devices as JSON, so the list is first put in that form with
// audioDeviceJson. One list serves every row.
TEST_P(ClientDeviceChoice, FindsSourcesAndSinksByIdOrName) {
    nlohmann::json devices = nlohmann::json::array();
    // The headset stands before the speakers but is not the default. A choice of 1 when no monitor
    // is named therefore shows that the default flag decides and not the position in the list.
    for (const auto& each : {device(4, "mic", In), device(5, "headset", Out), device(2, "speakers.monitor", In),
                             device(1, "speakers", Out, true), device(3, "kestrane_virtual_microphone", Out)}) {
        devices.push_back(audioDeviceJson(each));
    }
    const auto result = tools::chooseStreamDevices(devices, GetParam().input, GetParam().monitor);
    if (GetParam().chosen) {
        // The text after the assertion is evaluated only when it fails, which is when the variant
        // holds the string; std::get would throw on the other alternative.
        ASSERT_TRUE(std::holds_alternative<tools::StreamDeviceChoice>(result)) << std::get<std::string>(result);
        const auto& chosen = std::get<tools::StreamDeviceChoice>(result);
        EXPECT_EQ(chosen.inputDeviceId, GetParam().chosen->inputDeviceId);
        EXPECT_EQ(chosen.virtualDeviceId, GetParam().chosen->virtualDeviceId);
        EXPECT_EQ(chosen.monitorDeviceId, GetParam().chosen->monitorDeviceId);
    } else {
        ASSERT_TRUE(std::holds_alternative<std::string>(result));
        EXPECT_FALSE(std::get<std::string>(result).empty());
    }
}

// "4", "mic" and "Device mic" all lead to source 4. The refused rows show that a match must also
// have the right direction: "headset" and "5" do exist, but as a sink, so they cannot be the
// input, and "mic" is a source, so it cannot be the monitor. A monitor source such as
// "speakers.monitor" counts as an ordinary input when it is named, giving 2.
INSTANTIATE_TEST_SUITE_P(Table, ClientDeviceChoice,
                         ::testing::Values(ByNameCase{"ById", "4", std::nullopt, tools::StreamDeviceChoice{4, 3, 1}},
                                           ByNameCase{"ByServerName", "mic", std::nullopt,
                                                      tools::StreamDeviceChoice{4, 3, 1}},
                                           ByNameCase{"ByNameUsersSee", "Device mic", std::string("Device headset"),
                                                      tools::StreamDeviceChoice{4, 3, 5}},
                                           ByNameCase{"MonitorById", "speakers.monitor", std::string("5"),
                                                      tools::StreamDeviceChoice{2, 3, 5}},
                                           ByNameCase{"UnknownSource", "nothing", std::nullopt, std::nullopt},
                                           ByNameCase{"ASinkIsNoSource", "headset", std::nullopt, std::nullopt},
                                           ByNameCase{"IdOfASinkIsNoSource", "5", std::nullopt, std::nullopt},
                                           ByNameCase{"ASourceIsNoMonitor", "mic", std::string("mic"), std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace device_choice_test
}  // namespace kestrane::audioagent

#pragma once

#include "kestrane/services/analytics/IMetrics.hpp"
#include "kestrane/services/metrics/MetricsService.hpp"
#include "kestrane/services/power/ILocaleHelper.hpp"
#include "kestrane/testing/DefaultLoggerLines.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kestrane::testing {

// The analytics sender as a list of what it was handed, one text per call.
struct RecordingMetrics : IMetrics {
    void setAppVersion(const std::string& version) override {
        appVersion = version;
        calls.push_back("setAppVersion " + version);
    }
    bool hasAppVersion() const override { return !appVersion.empty(); }
    void setUserIp() override { calls.emplace_back("setUserIp"); }
    void addEvent(const std::string& name, const nlohmann::json& properties) override {
        calls.push_back("addEvent " + name + " " + properties.dump());
    }
    std::string trackEvent(const std::string& name, const nlohmann::json& properties) override {
        calls.push_back("trackEvent " + name + " " + properties.dump());
        return {};
    }
    void addSoundHit(const SoundHit& hit) override {
        calls.push_back(fmt::format("addSoundHit {}|{}|{}|{} apps {}", hit.sound_name, hit.sound_id,
                                    hit.collection_name, hit.collection_id, fmt::join(hit.external_apps, ",")));
    }

    std::string appVersion;
    std::vector<std::string> calls;
};

struct FixedLocale : ILocaleHelper {
    std::optional<std::string> keyboardLayout() const override { return layout; }
    std::string osLanguage() const override { return "de_AT"; }
    std::optional<std::string> layout = "fr_CH";
};

inline constexpr std::int64_t kNowMillis = 1'700'000'002'500;

// A service over the recording sender, a marker file in a folder of the test's own, a fixed process list
// and clock; what it sends the front end and its error lines are kept.
struct MetricsRig {
    explicit MetricsRig(const std::filesystem::path& folder)
        : service(metrics, locale,
                  {folder / "FirstAppOpen", [] { return std::set<std::string>{"bash", "kestrane"}; },
                   [] { return kNowMillis; }}) {
        QObject::connect(&service, &IBusClient::notifyFrontEnd,
                         [this](const rendeval::Message& message) { frontEnd.push_back(message.payload.dump()); });
    }

    // The error lines, without the crash reporter's echo of each event it takes.
    std::vector<std::string> errors() const {
        std::vector<std::string> found;
        for (const auto& line : logLines.lines()) {
            if (line.starts_with("error|"))
                found.push_back(line.substr(6));
        }
        return found;
    }

    DefaultLoggerLines logLines{spdlog::level::err};
    RecordingMetrics metrics;
    FixedLocale locale;
    MetricsService service;
    std::vector<std::string> frontEnd;
};

}  // namespace kestrane::testing

#include "kestrane/ai/AiConsole.hpp"

#include "kestrane/core/EngineLog.hpp"
#include "kestrane/neural/LayerWeights.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace kestrane::ai {
namespace {

// Layers that differ only by their index ("_l3_") are one entry with the indices as ranges
// ("env_l{0-5,7}_skip"), in the order their first one came.
std::vector<std::string> layerNamesByIndex(const std::vector<std::string>& names) {
    struct Family {
        std::string before, after;
        std::vector<int> indices;
    };
    std::vector<Family> families;
    for (const std::string& name : names) {
        const std::size_t at = name.find("_l");
        std::size_t end = at == std::string::npos ? at : at + 2;
        while (end != std::string::npos && end < name.size() && std::isdigit(static_cast<unsigned char>(name[end]))) {
            ++end;
        }
        const bool indexed =
            end != std::string::npos && end > at + 2 && end <= 9 + at && end < name.size() && name[end] == '_';
        const std::string before = indexed ? name.substr(0, at + 2) : name;
        const std::string after = indexed ? name.substr(end) : std::string();
        auto family = std::find_if(families.begin(), families.end(), [&](const Family& f) {
            return f.before == before && f.after == after && indexed == !f.indices.empty();
        });
        if (family == families.end()) {
            families.push_back({before, after, {}});
            family = families.end() - 1;
        }
        if (indexed) {
            family->indices.push_back(std::stoi(name.substr(at + 2, end - at - 2)));
        }
    }
    std::vector<std::string> out;
    for (Family& family : families) {
        if (family.indices.empty()) {
            out.push_back(family.before);
            continue;
        }
        std::sort(family.indices.begin(), family.indices.end());
        std::string ranges;
        for (std::size_t i = 0; i < family.indices.size();) {
            std::size_t j = i;
            while (j + 1 < family.indices.size() && family.indices[j + 1] <= family.indices[j] + 1) {
                ++j;
            }
            ranges += (ranges.empty() ? "" : ",") + std::to_string(family.indices[i]) +
                      (family.indices[j] != family.indices[i] ? "-" + std::to_string(family.indices[j]) : "");
            i = j + 1;
        }
        out.push_back(family.before + (family.indices.size() == 1 ? ranges : "{" + ranges + "}") + family.after);
    }
    return out;
}

}  // namespace

void AiConsole::queueLine(std::initializer_list<std::string_view> pieces) noexcept {
    std::array<char, lineLength> text{};
    std::size_t length = 0;
    for (const std::string_view piece : pieces) {
        const std::size_t taken = std::min(text.size() - length, piece.size());
        std::copy_n(piece.data(), taken, text.data() + length);
        length += taken;
    }
    core::EngineLog::queueInfo({text.data(), length});
}

void AiConsole::flush() noexcept { core::EngineLog::flushQueued(); }

void announceLoadReport(const layers::LoadReport& report) {
    report.throwIfRefused();
    if (report.missing.empty()) {
        return;
    }
    // As many names as the log's line holds; the count says how many there are.
    const std::vector<std::string> names = layerNamesByIndex(report.missing);
    std::string line = "AI voice: " + std::to_string(report.missing.size()) + " layers not loaded, left at zero:";
    const std::size_t room = core::EngineLog::maxLineLength - 24;  // for the "and N more" ending
    std::size_t named = 0;
    for (const std::string& name : names) {
        if (line.size() + name.size() + 2 > room) {
            break;
        }
        line += (named == 0 ? " " : ", ") + name;
        ++named;
    }
    if (named < names.size()) {
        line += " and " + std::to_string(names.size() - named) + " more";
    }
    core::EngineLog::warning(line);
}

}  // namespace kestrane::ai

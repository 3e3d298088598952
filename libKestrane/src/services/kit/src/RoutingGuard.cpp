#include "RoutingGuard.hpp"

#include "kestrane/services/errors/CaptureCustomMessage.hpp"
#include "kestrane/services/rest/Redaction.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace kestrane {

namespace {

void report(const std::string& text) {
    spdlog::error("{}", text);
    except::captureCustomMessage(text);
}

}  // namespace

std::string indentedJson(const nlohmann::json& value) {
    return rest::redacted(value).dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
}

void guardRouting(std::string_view name, const nlohmann::json& received, const std::function<void()>& steps) {
    try {
        try {
            steps();
        } catch (const nlohmann::json::exception& error) {
            report(fmt::format("[{}] Error while parsing json message: {}\n{}", name, error.what(), indentedJson(received)));
        } catch (const std::exception& error) {
            report(fmt::format("[{}] Error while handling json message: {}\n{}", name, error.what(), indentedJson(received)));
        } catch (...) {
            report(fmt::format("[{}] Error while handling json message: an unknown exception\n{}", name,
                               indentedJson(received)));
        }
    } catch (...) {
        // The report itself failed (no memory): the message is dropped all the same.
    }
}

}  // namespace kestrane

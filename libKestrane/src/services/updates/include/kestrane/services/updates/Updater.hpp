#pragma once

#include "kestrane/services/updates/IUpdater.hpp"
#include "kestrane/services/webrequests/IWebRequests.hpp"

#include <string>

namespace kestrane {

// Asks "<base>/v1/solvane/update/<version>" for the newest desktop version and where to get it. A reply
// that cannot be read (no version, no address, a version without numbers) counts as a failed check, so
// start-up either goes on or ends with the message; it never waits for an answer that will not come.
class Updater final : public IUpdater {
    Q_OBJECT
public:
    static constexpr const char* kCantCheckMessage =
        "Kestrane can't connect with its Updater Service. Please check your Internet connection and try again.";
    // The reply's member that names where this platform's build is found.
    static constexpr const char* kDownloadKey = "Linux";

    Updater(IWebRequests& requests, std::string accountBaseUrl, QObject* parent = nullptr);
    void checkUpdate(std::string_view appVersion) override;

private:
    IWebRequests& requests_;
    std::string accountBaseUrl_;
};

}  // namespace kestrane

#pragma once

// The stand-in content service of this build, which also plays the account service with client credentials
// and one sign-in code of its own, and the settings that make the agents and the program trust it, put in this
// process's environment for the desktop program and its agents to inherit.
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/Eventually.hpp"
#include "kestrane/testing/TextFile.hpp"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>

namespace kestrane::benchmarks {

class ContentStandIn {
public:
    explicit ContentStandIn(const std::filesystem::path& folder)
        : log_(folder / "cds-standin.log"), process_({KESTRANE_CDS_STANDIN_PROGRAM, "--account-service", (folder / "account").string()}, log_) {
        if (!testing::eventually([this] { return !setting("pin").empty(); }, std::chrono::seconds(60)))
            throw std::runtime_error("the stand-in content service did not start: " + testing::readText(log_));
        ::setenv("KESTRANE_CDS_HOST", setting("address").c_str(), 1);
        ::setenv("KESTRANE_CDS_CA_FILE", setting("ca").c_str(), 1);
        ::setenv("KESTRANE_CDS_PIN", setting("pin").c_str(), 1);
        ::setenv("KESTRANE_CDS_API_KEY", "stand-in", 1);
        ::setenv("KESTRANE_CDS_PARTNER_USER_ID", "stand-in", 1);
        ::setenv("KSTR_CDSA_DOWNLOAD_PATH", (folder / "content").c_str(), 1);
        ::setenv("KESTRANE_ACCOUNT_BASE_URL", setting("address").c_str(), 1);
        ::setenv("KESTRANE_ACCOUNT_CA_FILE", setting("ca").c_str(), 1);
        ::setenv("KESTRANE_ACCOUNT_PIN", setting("pin").c_str(), 1);
        ::setenv("KESTRANE_ACCOUNT_CLIENT_ID", setting("account-client-id").c_str(), 1);
        ::setenv("KESTRANE_ACCOUNT_CLIENT_SECRET_FILE", setting("account-client-secret-file").c_str(), 1);
    }

    // The catalogue's id of the example voice of that name; empty when it serves none.
    std::string voiceId(const std::string& name) const { return setting("voice", " " + name); }
    // The link that signs the program in with the run's one code, as its first argument.
    std::string signInLink() const { return "kestrane://login?login_token=" + setting("account-code"); }
    // Whether a sign-in has reached its last request, the user's record.
    bool signedIn() const {
        return ("\n" + testing::readText(log_)).find("\nrequest GET /v1/accounts/users/") != std::string::npos;
    }

private:
    // The value of the first line "<name> <value>[<ending>]" the service printed.
    std::string setting(const std::string& name, const std::string& ending = {}) const {
        std::istringstream lines(testing::readText(log_));
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind(name + " ", 0) != 0 || line.size() < name.size() + 1 + ending.size() ||
                line.compare(line.size() - ending.size(), ending.size(), ending) != 0)
                continue;
            return line.substr(name.size() + 1, line.size() - name.size() - 1 - ending.size());
        }
        return {};
    }

    std::filesystem::path log_;
    testing::ChildProcess process_;
};

}  // namespace kestrane::benchmarks

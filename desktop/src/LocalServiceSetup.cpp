/*
 * Starts the local service that ships beside the program when neither the environment nor the
 * settings name a service, then points this process at it through environment variables. The
 * address, CA file and pin that the service reports go into both the content service's and the
 * account service's variables, so one process plays both parts. The returned run owns the service
 * object and carries the sign-in code. Code that reads these variables sees the new values only
 * after this call.
 */
#include "kestrane/desktop/LocalServiceSetup.hpp"

#include "kestrane/desktop/AccountSetup.hpp"
#include "kestrane/desktop/registry/RegistryEntries.hpp"
#include "kestrane/desktop/utils/DataFolders.hpp"
#include "kestrane/services/settings/Settings.hpp"

#include <cstdio>
#include <cstdlib>

namespace kestrane::desktop {

namespace {

using namespace std::chrono_literals;

// Its certificates and catalogue take a moment; a busy machine may take many.
constexpr auto kStartTimeout = 30s;
constexpr const char* kProgramName = "kestrane-local-service";
// The content service's key and partner user id, which the local service takes whatever they are.
constexpr const char* kLocalCredential = "local-user";

// A variable that is set but empty counts as unset, so KESTRANE_CDS_HOST="" does not keep the
// local service from starting.
bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

void set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

void setUnlessSet(const char* name, const std::string& value) {
    if (!isSet(name))
        set(name, value);
}

}  // namespace

LocalServiceRun startLocalServiceWhereNeeded(const std::filesystem::path& runtimeFolder, const BusAddresses& bus) {
    // Either a content host or an account address is enough to leave everything as it is: the run
    // comes back empty and no variable is touched.
    if (isSet("KESTRANE_CDS_HOST") || !accountServiceSettingsFor(Settings(Utils::settingsFile(), {})).baseUrl.empty())
        return {};

    LocalService::Start start{Utils::executableDir() / "kit" / kProgramName, runtimeFolder / "local-service", {}, bus};
    start.options = {"--folder",          start.folder.string(), "--account-service", (start.folder / "account").string(),
                     "--ask-feature-flags", "--end-with-input"};
    // The package's example voices; a build's program serves the checkout's, the service's own default.
    if (runsInstalled(DesktopEntryPlaces::current()))
        start.options.insert(
            start.options.end(),
            {"--voices", (Utils::executableDir().parent_path().parent_path() / "share" / "kestrane" / "voices").string()});
    // The variables are written only after this constructor returns, so a start that throws leaves
    // the environment unchanged.
    LocalServiceRun run{std::make_unique<LocalService>(start, kStartTimeout), std::nullopt};
    const LocalService& service = *run.service;

    set("KESTRANE_CDS_HOST", service.setting("address"));
    set("KESTRANE_CDS_CA_FILE", service.setting("ca"));
    set("KESTRANE_CDS_PIN", service.setting("pin"));
    // These three are defaults that a user's own non-empty value overrides. The address, CA file
    // and pin are overwritten regardless, since they must match the service just started.
    setUnlessSet("KESTRANE_CDS_API_KEY", kLocalCredential);
    setUnlessSet("KESTRANE_CDS_PARTNER_USER_ID", kLocalCredential);
    setUnlessSet("KSTR_CDSA_DOWNLOAD_PATH", (start.folder / "cache").string());
    set("KESTRANE_ACCOUNT_BASE_URL", service.setting("address"));
    set("KESTRANE_ACCOUNT_CA_FILE", service.setting("ca"));
    set("KESTRANE_ACCOUNT_PIN", service.setting("pin"));
    set("KESTRANE_ACCOUNT_CLIENT_ID", service.setting("account-client-id"));
    set("KESTRANE_ACCOUNT_CLIENT_SECRET_FILE", service.setting("account-client-secret-file"));
    run.signInCode = service.setting("account-code");
    // A start script reads the voices' and sounds' ids there.
    std::printf("The built-in local service serves the example voices and sounds at %s; its log, with their ids: %s\n",
                service.setting("address").c_str(), service.log().c_str());
    // Output to a pipe is buffered in blocks, so without the flush a script waiting for this line
    // might not see it until much later.
    std::fflush(stdout);
    return run;
}

}  // namespace kestrane::desktop

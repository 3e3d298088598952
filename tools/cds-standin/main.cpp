// The built-in local service (`kestrane-local-service`), which Kestrane starts when no content service and no
// account service are configured, and the stand-in for both in tests: serves a folder over HTTPS on a loopback
// port with a certificate made at start, and prints the address, the CA file and the pin the agent needs. Without
// a folder it serves a catalogue of its own, made in a fresh folder that it removes on exit (in the temporary
// folder, or in the one --folder names): the repository's voices (or those of --voices) and a few generated
// sounds. Each request it answers is printed as "request <method> <path>". With --account-side it also plays the
// desktop's account side on the bus (the broker addresses as for the agents), handing the content agent a token,
// and prints "account side joined" once it has. With --one-sound-file-name every generated sound's asset gives the
// file name "tone.wav". With --account-service <folder> the same server answers the account service's sign-in
// endpoints with tokens signed by a key of this run, for client credentials made for the run: it prints
// "account-client-id <id>", "account-client-secret-file <file>" (0600, in the folder) and one sign-in code,
// "account-code <code>", for the user "local-user", and the key of the one controller its allowed-client list
// holds, "controller-key <key>". With --ask-feature-flags beside --account-service it joins the bus and asks
// the desktop for the feature flags, in the front end's place, until the desktop has fetched them: they switch
// the control API and the key binds on. The account service's sign-in page is "/", its purchase page "/purchase".
// Its own catalogue also holds the user's custom collection, "My sounds" (printed as "collection <id> My sounds"),
// into which the content agent can import, upload, rename and remove the user's sounds, and, made from the
// voice "robot", the user's own voice "My robot" (printed as "custom-voice <id> My robot"), which can be
// renamed and given a picture. With --end-with-input it ends when its standard input does: the program that
// started it holds the other end of a pipe there, and a program that ends, however it ends, closes it.
#include "AccountSideStandIn.hpp"
#include "CustomContent.hpp"
#include "StandInAccountService.hpp"
#include "DefaultCatalogue.hpp"
#include "ServerCertificates.hpp"
#include "StandInContentService.hpp"
#include "kestrane/bus/SourceType.hpp"

#include <poll.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

namespace {

volatile std::sig_atomic_t stopRequested = 0;
void requestStop(int) { stopRequested = 1; }

struct TemporaryFolder {
    std::filesystem::path path;
    explicit TemporaryFolder(const std::filesystem::path& parent) {
        std::string pattern = (parent / "kestrane-local-service-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("Cannot make a temporary folder: " + std::string(std::strerror(errno)));
        path = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

int usage() {
    std::cerr << "usage: kestrane-local-service [--voices <folder>] [--folder <folder>] [--account-side]\n"
                 "                              [--one-sound-file-name] [--account-service <folder> [--ask-feature-flags]]\n"
                 "                              [--end-with-input]\n"
                 "                              serve the example voices and generated sounds\n"
                 "       kestrane-local-service <content folder> <certificate folder> [--account-side]\n"
                 "Kestrane's built-in local content and account service: Kestrane starts it by itself when no\n"
                 "service is configured.\n";
    return 2;
}

std::string environmentOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

// With `endWithInput`, until the standard input ends too (a read error counts as its end).
void serveUntilStopped(kestrane::tools::StandInContentService& service, bool endWithInput) {
    while (stopRequested == 0) {
        if (!endWithInput) {
            pause();
            continue;
        }
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (::poll(&input, 1, -1) <= 0)
            continue;
        char discarded[256];
        const ssize_t size = ::read(STDIN_FILENO, discarded, sizeof discarded);
        if (size == 0 || (size < 0 && errno != EINTR && errno != EAGAIN))
            break;
    }
    service.stop();
}

// The value after the option, taken out of the arguments with it; empty when the option is not there.
std::string takeOption(int& argc, char** argv, const char* option) {
    for (int index = 1; index + 1 < argc; ++index) {
        if (std::strcmp(argv[index], option) == 0) {
            std::string value = argv[index + 1];
            std::copy(argv + index + 2, argv + argc, argv + index);
            argc -= 2;
            return value;
        }
    }
    return {};
}

// Client credentials for this run, the secret in a file only its owner may read.
kestrane::tools::AccountClient writeAccountClient(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    kestrane::tools::AccountClient client{kestrane::tools::randomHex(18), kestrane::tools::randomHex(12)};
    const std::filesystem::path secretFile = folder / "client-secret";
    std::filesystem::remove(secretFile);
    {
        std::ofstream(secretFile) << "";
    }
    std::filesystem::permissions(secretFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::ofstream(secretFile) << client.secret;
    std::cout << "account-client-id " << client.id << "\naccount-client-secret-file " << secretFile.string() << "\n";
    return client;
}

// Without a window nobody asks the desktop for the feature flags: the question goes out again each second
// until the desktop has fetched them from the account service, for half a minute at most.
void askForTheFeatureFlags(kestrane::tools::BusClient& bus, const kestrane::tools::StandInAccountService& accounts) {
    for (int second = 0; second < 30 && accounts.flagRequests() == 0 && stopRequested == 0; ++second) {
        bus.send("getFeatureFlags", nlohmann::json::object());
        for (int tenth = 0; tenth < 10 && accounts.flagRequests() == 0; ++tenth)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Whether the flag is among the arguments; it is taken out of them.
bool takeFlag(int& argc, char** argv, const char* flag) {
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], flag) == 0) {
            std::copy(argv + index + 1, argv + argc, argv + index);
            --argc;
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // From the first moment on, so that a stop while it starts still removes what it made.
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    const bool accountSide = takeFlag(argc, argv, "--account-side");
    const bool endWithInput = takeFlag(argc, argv, "--end-with-input");
    const bool askFeatureFlags = takeFlag(argc, argv, "--ask-feature-flags");
    const bool oneSoundFileName = takeFlag(argc, argv, "--one-sound-file-name");
    const std::string accountFolder = takeOption(argc, argv, "--account-service");
    const std::string ownFolder = takeOption(argc, argv, "--folder");
    const bool ownCatalogue = argc == 1 || (argc == 3 && std::strcmp(argv[1], "--voices") == 0);
    if (!ownCatalogue && argc != 3)
        return usage();
    try {
        std::unique_ptr<TemporaryFolder> scratch;
        std::filesystem::path content;
        std::filesystem::path tls;
        if (ownCatalogue) {
            scratch = std::make_unique<TemporaryFolder>(ownFolder.empty() ? std::filesystem::temp_directory_path()
                                                                          : std::filesystem::path(ownFolder));
            content = scratch->path / "content";
            tls = scratch->path / "tls";
            std::filesystem::create_directories(content);
        } else {
            content = argv[1];
            tls = argv[2];
        }
        const auto certificates = kestrane::tools::makeServerCertificates(tls);
        kestrane::tools::StandInContentService service(content, certificates);
        // The request log: what reached the service, for anyone checking what a cache spared it.
        service.observeRequests([](const kestrane::tools::RecordedRequest& request) {
            std::cout << "request " << request.method << ' ' << request.path << std::endl;
        });
        std::unique_ptr<kestrane::tools::StandInAccountService> accounts;
        if (!accountFolder.empty()) {
            accounts = std::make_unique<kestrane::tools::StandInAccountService>(
                service, writeAccountClient(accountFolder), std::chrono::hours(1));
            std::cout << "account-code " << accounts->issueCode("local-user", "local-user@localhost") << "\n";
            std::cout << "controller-key " << accounts->controllerKey() << "\n";
        }
        std::unique_ptr<kestrane::tools::StandInCustomContent> customContent;
        if (ownCatalogue)
            customContent = std::make_unique<kestrane::tools::StandInCustomContent>(service, content);
        service.start();
        std::cout << "address " << service.baseUrl() << "\nca " << certificates.caCertificate.string() << "\npin "
                  << certificates.publicKeyPin << "\n";
        if (ownCatalogue) {
            const std::filesystem::path voices = argc == 3 ? argv[2] : kestrane::tools::repositoryVoicesFolder();
            const auto entries = kestrane::tools::writeDefaultCatalogue(content, voices, service.baseUrl(), oneSoundFileName);
            for (const auto& entry : entries) {
                std::cout << entry.type << ' ' << entry.id << ' ' << entry.name << '\n';
            }
            std::cout << "collection " << customContent->collectionId() << " My sounds\n";
            // A voice of the user's own, to give a picture to.
            const auto robot = std::find_if(entries.begin(), entries.end(),
                                            [](const auto& entry) { return entry.type == "voice" && entry.name == "robot"; });
            if (robot != entries.end())
                std::cout << "custom-voice " << customContent->addCustomVoice(robot->id, "My robot") << " My robot\n";
        }
        std::cout << std::flush;
        // Standard output is the settings, the catalogue and the request log; the bus's chatter stays out of it.
        spdlog::set_level(spdlog::level::err);
        const kestrane::tools::BusClient::Addresses broker{
            environmentOr("KESTRANE_BROKER_PUB_ADDRESS", "tcp://127.0.0.1:6001"),
            environmentOr("KESTRANE_BROKER_SUB_ADDRESS", "tcp://127.0.0.1:6000")};
        std::unique_ptr<kestrane::tools::BusClient> account;
        if (accountSide) {
            account = kestrane::tools::joinAsAccountSide(broker, std::chrono::seconds(30));
            std::cout << "account side joined" << std::endl;
        }
        // The question goes out beside the service, which ends when it is told to even while the bus it asks on
        // has no broker yet (the program that started it ended as it started).
        std::atomic<bool> asked{false};
        std::thread asker;
        if (askFeatureFlags && accounts) {
            asker = std::thread([&] {
                try {
                    if (!account)
                        account = std::make_unique<kestrane::tools::BusClient>(
                            broker, std::chrono::seconds(30), kestrane::agents::bus::SourceType::AccountsAgent);
                    askForTheFeatureFlags(*account, *accounts);
                } catch (const std::exception& error) {
                    std::cerr << "The feature flags were not asked for: " << error.what() << std::endl;
                }
                asked = true;
            });
        }
        serveUntilStopped(service, endWithInput);
        if (asker.joinable()) {
            if (!asked) {
                // Still waiting for the broker: what it holds needs no orderly end, and the folder goes now.
                scratch.reset();
                std::cout << std::flush;
                std::_Exit(0);
            }
            asker.join();
        }
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
    return 0;
}

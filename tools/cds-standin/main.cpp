// A local stand-in for the content service: serves a folder over HTTPS on a loopback port with a
// certificate made at start, and prints the address, the CA file and the pin the agent needs.
#include "ServerCertificates.hpp"
#include "StandInContentService.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void requestStop(int) { stopRequested = 1; }
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: kestrane-cds-standin <content folder> <certificate folder>\n";
        return 2;
    }
    try {
        const auto certificates = kestrane::tools::makeServerCertificates(argv[2]);
        kestrane::tools::StandInContentService service(argv[1], certificates);
        service.start();
        std::cout << "address " << service.baseUrl() << "\nca " << certificates.caCertificate.string() << "\npin "
                  << certificates.publicKeyPin << std::endl;
        std::signal(SIGINT, requestStop);
        std::signal(SIGTERM, requestStop);
        while (stopRequested == 0) {
            pause();
        }
        service.stop();
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
    return 0;
}

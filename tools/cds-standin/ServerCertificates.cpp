#include "ServerCertificates.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kestrane::tools {

namespace {

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

void run(const std::string& command) {
    if (std::system((command + " 2>/dev/null").c_str()) != 0) {
        throw std::runtime_error("Certificate step failed: " + command);
    }
}

std::string readText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

ServerCertificates makeServerCertificates(const std::filesystem::path& folder) {
    if (folder.string().find('\'') != std::string::npos) {
        throw std::runtime_error("Certificate folder names may not contain a quote: " + folder.string());
    }
    std::filesystem::create_directories(folder);
    ServerCertificates made{folder / "ca.pem", folder / "server.pem", folder / "server.key", {}, {}};
    const auto caKey = folder / "ca.key";
    const auto request = folder / "server.csr";
    const auto extensions = folder / "server.ext";
    const auto pin = folder / "server.pin";
    std::ofstream(extensions) << "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n";

    run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj '/CN=Kestrane test "
        "CA' -keyout " +
        quoted(caKey) + " -out " + quoted(made.caCertificate));
    run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=localhost' -keyout " +
        quoted(made.serverKey) + " -out " + quoted(request));
    run("openssl x509 -req -in " + quoted(request) + " -CA " + quoted(made.caCertificate) + " -CAkey " + quoted(caKey) +
        " -CAcreateserial -days 2 -extfile " + quoted(extensions) + " -out " + quoted(made.serverCertificate));
    run("openssl pkey -in " + quoted(made.serverKey) +
        " -pubout -outform der | openssl dgst -sha256 -binary | openssl base64 -A > " + quoted(pin));

    made.caPem = readText(made.caCertificate);
    made.publicKeyPin = "sha256//" + readText(pin);
    return made;
}

}  // namespace kestrane::tools

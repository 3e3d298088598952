#include "ServerCertificates.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane::tools {

namespace {

// The certificates are valid from a minute ago (clocks a little apart) for two days: a run's, not a host's.
constexpr long kValidBeforeSeconds = 60;
constexpr long kValidSeconds = 2L * 24 * 60 * 60;

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct ExtensionFree {
    void operator()(X509_EXTENSION* extension) const { X509_EXTENSION_free(extension); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;
using Bio = std::unique_ptr<BIO, BioFree>;

[[noreturn]] void fail(const std::string& step) {
    std::array<char, 256> reason{};
    ERR_error_string_n(ERR_get_error(), reason.data(), reason.size());
    throw std::runtime_error("Certificate step failed: " + step + ": " + reason.data());
}

void check(bool done, const char* step) {
    if (!done)
        fail(step);
}

Key newKey() {
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "make an EC key");
    return key;
}

void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    const std::unique_ptr<X509_EXTENSION, ExtensionFree> extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    check(extension != nullptr && X509_add_ext(certificate, extension.get(), -1) == 1, value);
}

// A certificate of `key` named `commonName`, signed by `issuerKey` as `issuer` (itself when there is none).
Certificate newCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey) {
    Certificate certificate(X509_new());
    check(certificate != nullptr, "make a certificate");
    std::array<unsigned char, 16> serial{};
    check(RAND_bytes(serial.data(), static_cast<int>(serial.size())) == 1, "draw a serial number");
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial.data(), static_cast<int>(serial.size()), nullptr);
    const bool serialSet = number != nullptr && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get()));
    BN_free(number);
    check(serialSet, "set the serial number");
    X509_NAME* name = X509_get_subject_name(certificate.get());
    check(X509_set_version(certificate.get(), 2) == 1 &&
              X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -kValidBeforeSeconds) != nullptr &&
              X509_gmtime_adj(X509_getm_notAfter(certificate.get()), kValidSeconds) != nullptr &&
              X509_set_pubkey(certificate.get(), key) == 1 &&
              X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                         reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0) == 1,
          "fill in the certificate");
    X509* signer = issuer != nullptr ? issuer : certificate.get();
    check(X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer)) == 1, "name the issuer");
    addExtension(certificate.get(), signer, NID_subject_key_identifier, "hash");
    if (issuer == nullptr) {
        addExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(certificate.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(certificate.get(), signer, NID_authority_key_identifier, "keyid:always");
        addExtension(certificate.get(), signer, NID_basic_constraints, "CA:FALSE");
        addExtension(certificate.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        addExtension(certificate.get(), signer, NID_ext_key_usage, "serverAuth");
    }
    check(X509_sign(certificate.get(), issuerKey != nullptr ? issuerKey : key, EVP_sha256()) > 0,
          "sign the certificate");
    return certificate;
}

// The whole text a PEM writer gives.
template <typename Write>
std::string pemOf(Write write) {
    const Bio memory(BIO_new(BIO_s_mem()));
    check(memory != nullptr && write(memory.get()) == 1, "write PEM text");
    char* data = nullptr;
    const long size = BIO_get_mem_data(memory.get(), &data);
    return {data, static_cast<std::size_t>(size)};
}

// A new file only its owner may read (0600), whatever the umask says.
void writePrivateFile(const std::filesystem::path& path, const std::string& text) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw std::runtime_error("Cannot write " + path.string() + ": " + std::strerror(errno));
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t step = ::write(fd, text.data() + written, text.size() - written);
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0) {
            const int error = errno;
            ::close(fd);
            throw std::runtime_error("Cannot write " + path.string() + ": " + std::strerror(error));
        }
        written += static_cast<std::size_t>(step);
    }
    if (::fchmod(fd, 0600) != 0 || ::close(fd) != 0)
        throw std::runtime_error("Cannot write " + path.string() + ": " + std::strerror(errno));
}

// libcurl's pin of a public key: "sha256//" and the base64 of the SHA-256 of its DER form.
std::string pinOf(EVP_PKEY* key) {
    unsigned char* der = nullptr;
    const int size = i2d_PUBKEY(key, &der);
    check(size > 0, "encode the public key");
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digestSize = 0;
    const bool hashed = EVP_Digest(der, static_cast<std::size_t>(size), digest.data(), &digestSize, EVP_sha256(),
                                   nullptr) == 1;
    OPENSSL_free(der);
    check(hashed, "hash the public key");
    std::array<unsigned char, 4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1> base64{};
    const int length = EVP_EncodeBlock(base64.data(), digest.data(), static_cast<int>(digestSize));
    return "sha256//" + std::string(reinterpret_cast<const char*>(base64.data()), static_cast<std::size_t>(length));
}

}  // namespace

ServerCertificates makeServerCertificates(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    ServerCertificates made{folder / "ca.pem", folder / "server.pem", folder / "server.key", {}, {}};
    // The CA's key signs the one server certificate and is never written down.
    const Key caKey = newKey();
    const Certificate ca = newCertificate(caKey.get(), "Kestrane local CA", nullptr, nullptr);
    const Key serverKey = newKey();
    const Certificate server = newCertificate(serverKey.get(), "localhost", ca.get(), caKey.get());

    made.caPem = pemOf([&](BIO* bio) { return PEM_write_bio_X509(bio, ca.get()); });
    writePrivateFile(made.caCertificate, made.caPem);
    writePrivateFile(made.serverCertificate, pemOf([&](BIO* bio) { return PEM_write_bio_X509(bio, server.get()); }));
    writePrivateFile(made.serverKey, pemOf([&](BIO* bio) {
                         return PEM_write_bio_PrivateKey(bio, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
                     }));
    made.publicKeyPin = pinOf(serverKey.get());
    return made;
}

}  // namespace kestrane::tools

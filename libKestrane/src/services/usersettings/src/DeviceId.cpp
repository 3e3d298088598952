/*
 * Derives a stable device id by hashing the machine id together with a fixed application constant
 * and writing the first 16 bytes as a UUID. Changing the constant or any step gives every machine
 * a different id.
 */
#include "kestrane/services/usersettings/DeviceId.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <stdexcept>

namespace kestrane {

namespace {

// This application's own id: what keys the machine id for it.
constexpr std::array<unsigned char, 16> kApplicationId{0x6b, 0x65, 0x73, 0x74, 0x72, 0x61, 0x6e, 0x65,
                                                       0x2d, 0x64, 0x65, 0x76, 0x69, 0x63, 0x65, 0x31};

}  // namespace

std::string deviceIdFor(std::string_view machineId) {
    if (machineId.empty()) {
        throw std::invalid_argument("No machine id to derive the device id from");
    }
    // SHA-256 fills 32 bytes of this buffer; only the first 16 are used.
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    HMAC(EVP_sha256(), machineId.data(), static_cast<int>(machineId.size()), kApplicationId.data(),
         kApplicationId.size(), digest.data(), &length);
    // The high half of byte 6 becomes the version, so 0xAB turns into 0x4B.
    digest[6] = static_cast<unsigned char>((digest[6] & 0x0F) | 0x40);
    // The top two bits become the variant: 0xFF turns into 0xBF.
    digest[8] = static_cast<unsigned char>((digest[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    for (int index = 0; index < 16; ++index) {
        if (index == 4 || index == 6 || index == 8 || index == 10) id.push_back('-');
        id.push_back(kHex[digest[index] >> 4]);
        id.push_back(kHex[digest[index] & 0x0F]);
    }
    return id;
}

}  // namespace kestrane

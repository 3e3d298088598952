#include "DefaultCatalogue.hpp"

#include "kestrane/json/Json.hpp"

#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <stdexcept>

namespace kestrane::tools {

namespace {

using nlohmann::json;

constexpr int kSampleRate = 48000;
constexpr std::uintmax_t kMaxVoiceDocumentSize = 1U << 20;

std::array<std::uint8_t, SHA256_DIGEST_LENGTH> sha256(const std::string& bytes) {
    std::array<std::uint8_t, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), digest.data());
    return digest;
}

std::string hex(const std::uint8_t* bytes, std::size_t count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t index = 0; index < count; ++index) {
        text += kDigits[bytes[index] >> 4];
        text += kDigits[bytes[index] & 0x0F];
    }
    return text;
}

}  // namespace

std::string sha256Hex(const std::string& bytes) {
    const auto digest = sha256(bytes);
    return hex(digest.data(), digest.size());
}

json defaultSoundOptions() {
    return {{"volume", 1.0},          {"loop", false},           {"muteOtherSounds", false},
            {"muteVoice", false},     {"stopOtherSounds", false}, {"reproductionMode", "playRestart"}};
}

std::string idFor(const std::string& name) {
    auto digest = sha256("kestrane-stand-in:" + name);
    digest[6] = static_cast<std::uint8_t>((digest[6] & 0x0F) | 0x50);
    digest[8] = static_cast<std::uint8_t>((digest[8] & 0x3F) | 0x80);
    const std::string text = hex(digest.data(), 16);
    return text.substr(0, 8) + "-" + text.substr(8, 4) + "-" + text.substr(12, 4) + "-" + text.substr(16, 4) + "-" +
           text.substr(20, 12);
}

namespace {

void appendLittleEndian(std::string& bytes, std::uint32_t value, int size) {
    for (int index = 0; index < size; ++index)
        bytes += static_cast<char>((value >> (8 * index)) & 0xFF);
}

// A mono 16-bit WAV file of the samples (each from -1 to 1).
std::string wavFile(const std::vector<float>& samples) {
    const auto dataSize = static_cast<std::uint32_t>(samples.size() * 2);
    std::string bytes = "RIFF";
    appendLittleEndian(bytes, 36 + dataSize, 4);
    bytes += "WAVEfmt ";
    appendLittleEndian(bytes, 16, 4);
    appendLittleEndian(bytes, 1, 2);  // PCM
    appendLittleEndian(bytes, 1, 2);  // mono
    appendLittleEndian(bytes, kSampleRate, 4);
    appendLittleEndian(bytes, kSampleRate * 2, 4);
    appendLittleEndian(bytes, 2, 2);
    appendLittleEndian(bytes, 16, 2);
    bytes += "data";
    appendLittleEndian(bytes, dataSize, 4);
    for (const float sample : samples) {
        const auto value = static_cast<std::int16_t>(std::lround(std::clamp(sample, -1.0F, 1.0F) * 32767.0F));
        appendLittleEndian(bytes, static_cast<std::uint16_t>(value), 2);
    }
    return bytes;
}

// Samples of a sound of the given length, each from the sound's function of time, faded in and out.
std::vector<float> render(double seconds, const std::function<double(double)>& at) {
    const auto count = static_cast<std::size_t>(seconds * kSampleRate);
    constexpr double kFade = 0.01;
    std::vector<float> samples(count);
    for (std::size_t index = 0; index < count; ++index) {
        const double time = static_cast<double>(index) / kSampleRate;
        const double envelope = std::min({1.0, time / kFade, (seconds - time) / kFade});
        samples[index] = static_cast<float>(0.5 * envelope * at(time));
    }
    return samples;
}

struct GeneratedSound {
    std::string name;
    std::vector<float> samples;
};

std::vector<GeneratedSound> generatedSounds() {
    std::uint32_t noise = 0x1234567U;
    const auto nextNoise = [&noise](double) {
        noise = noise * 1664525U + 1013904223U;
        return static_cast<double>(noise >> 8) / static_cast<double>(1U << 23) - 1.0;
    };
    return {
        {"Beep", render(0.3, [](double time) { return std::sin(2 * std::numbers::pi * 1000 * time); })},
        {"Chirp",
         render(1.0, [](double time) { return std::sin(2 * std::numbers::pi * (200 * time + 900 * time * time)); })},
        {"Noise burst", render(0.5, nextNoise)},
    };
}

std::string readVoiceDocument(const std::filesystem::path& path) {
    if (std::filesystem::file_size(path) > kMaxVoiceDocumentSize) {
        throw std::runtime_error("Voice document larger than 1 MiB: " + path.string());
    }
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// What the service tells about a resource of the type besides its assets: a voice's parameter values, a
// sound's length and the options it plays with when a command names none.
json typeMembers(const std::string& type, std::size_t sampleCount) {
    if (type == "voice")
        return {{"parameters", json::array()}};
    return {{"duration", static_cast<double>(sampleCount) / kSampleRate}, {"options", defaultSoundOptions()}};
}

json resource(const CatalogueEntry& entry, const std::string& assetType, const std::string& assetName,
              const std::string& givenName, const std::string& bytes, const std::string& baseUrl,
              std::size_t sampleCount) {
    json asset{{"id", idFor(entry.type + "-asset:" + entry.name)},
               {"hash", sha256Hex(bytes)},
               {"updatedAt", "2026-01-01T00:00:00Z"},
               {"type", assetType},
               {"url", baseUrl + "/assets/" + assetName},
               {"name", givenName},
               {"size", bytes.size()},
               {"isPrivate", false}};
    json object{{"id", entry.id},
                {"manifestFormatVersion", "1.0.0"},
                {"type", entry.type},
                {"name", entry.name},
                {"description", ""},
                {"custom", false},
                {"tags", json::array()},
                {"assets", {asset}},
                {"dependencies", json::array()}};
    object.update(typeMembers(entry.type, sampleCount));
    return object;
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary);
    file << bytes;
    if (!file)
        throw std::runtime_error("Cannot write " + path.string());
}

}  // namespace

std::filesystem::path repositoryVoicesFolder() { return KESTRANE_VOICES_FOLDER; }

std::vector<CatalogueEntry> writeDefaultCatalogue(const std::filesystem::path& contentFolder,
                                                  const std::filesystem::path& voicesFolder, const std::string& baseUrl,
                                                  bool oneSoundFileName) {
    std::filesystem::create_directories(contentFolder / "resources");
    std::filesystem::create_directories(contentFolder / "assets");
    std::vector<CatalogueEntry> entries;
    const auto add = [&](const CatalogueEntry& entry, const std::string& assetType, const std::string& assetName,
                         const std::string& bytes, std::size_t sampleCount) {
        writeFile(contentFolder / "assets" / assetName, bytes);
        const bool renamed = oneSoundFileName && assetType == "audio";
        writeFile(contentFolder / "resources" / (entry.id + ".json"),
                  resource(entry, assetType, assetName, renamed ? "tone.wav" : assetName, bytes, baseUrl, sampleCount)
                      .dump(2));
        entries.push_back(entry);
    };

    std::vector<std::filesystem::path> documents;
    for (const auto& file : std::filesystem::directory_iterator(voicesFolder)) {
        if (file.is_regular_file() && file.path().extension() == ".json")
            documents.push_back(file.path());
    }
    std::sort(documents.begin(), documents.end());
    for (const auto& document : documents) {
        const std::string name = document.stem().string();
        add({idFor("voice:" + name), "voice", name}, "xml", name + ".json", readVoiceDocument(document), 0);
    }
    for (const auto& sound : generatedSounds()) {
        std::string fileName = sound.name;
        std::replace(fileName.begin(), fileName.end(), ' ', '-');
        add({idFor("sound:" + sound.name), "sound", sound.name}, "audio", fileName + ".wav", wavFile(sound.samples),
            sound.samples.size());
    }
    return entries;
}

}  // namespace kestrane::tools

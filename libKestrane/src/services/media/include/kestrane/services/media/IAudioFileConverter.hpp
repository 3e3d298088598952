#pragma once

#include <QMetaType>
#include <QObject>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kestrane {

// Turns an imported audio file into Ogg Vorbis in the background and reports the outcome once.
class IAudioFileConverter : public QObject {
    Q_OBJECT
public:
    enum class ConversionResult : std::int32_t {
        noError = 0,
        inputFileNotFound = 1,
        outputFileNotSet = 2,
        formatNotSupported = 3,
        audioFileTooLong = 4,
        audioFileEmpty = 5,
        unknownError = 6,
    };

    struct ConversionInfo {
        ConversionResult result = ConversionResult::unknownError;
        std::filesystem::path inputFile;
        std::filesystem::path outputFile;
        // Seconds of audio written; 0 unless the conversion succeeded.
        double duration = 0.0;
        // SHA-256 of the written file; empty unless the conversion succeeded.
        std::string checksum;
    };

    using QObject::QObject;

    // Returns at once; `conversionFinished` reports the outcome, from inside this call when a path is unusable.
    virtual void convert(const std::filesystem::path& input, const std::filesystem::path& output) = 0;

signals:
    void conversionFinished(kestrane::IAudioFileConverter::ConversionInfo info) const;
};

// The result's name ("noError" .. "unknownError"); the empty text for a value outside the enumeration.
std::string_view conversionResultName(IAudioFileConverter::ConversionResult result);

}  // namespace kestrane

Q_DECLARE_METATYPE(kestrane::IAudioFileConverter::ConversionInfo)

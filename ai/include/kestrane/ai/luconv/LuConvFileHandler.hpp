#pragma once

#include "kestrane/ai/TfLiteInterpreter.hpp"

#include <filesystem>
#include <memory>
#include <string>

namespace kestrane::ai {

// Where a configured voice's files are and how they are read. Names come from the voice's configuration,
// so every one is resolved inside the root folder (absolute names and ".." are refused).
class LuConvFileHandler {
public:
    explicit LuConvFileHandler(std::filesystem::path root) : root_(std::move(root)) {}
    virtual ~LuConvFileHandler() = default;

    // root / name with its extension replaced by ".dat".
    virtual std::filesystem::path getModelPath(const std::string& name) const = 0;
    virtual std::filesystem::path getSynthModelPath() const = 0;
    virtual std::filesystem::path getSpeakerParamsPath() const = 0;
    // root / name, unchanged.
    virtual std::filesystem::path getFilePath(const std::filesystem::path& name) const = 0;
    virtual std::u16string readConfig(const std::filesystem::path& name) const = 0;
    virtual std::u16string readSpeakerParams() const = 0;
    // The model read, verified, allocated and zeroed.
    virtual std::unique_ptr<TfLiteInterpreter> buildInterpreter(const std::string& name) const = 0;

    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
};

// The layout voices are delivered in: every file encrypted under the model key.
class LuConvFileHandlerProduction final : public LuConvFileHandler {
public:
    // A relative root is taken from the running program's folder, as every AI voice's folder is.
    explicit LuConvFileHandlerProduction(const std::filesystem::path& root);

    std::filesystem::path getModelPath(const std::string& name) const override;
    std::filesystem::path getSynthModelPath() const override;
    std::filesystem::path getSpeakerParamsPath() const override;
    std::filesystem::path getFilePath(const std::filesystem::path& name) const override;
    std::u16string readConfig(const std::filesystem::path& name) const override;
    std::u16string readSpeakerParams() const override;
    std::unique_ptr<TfLiteInterpreter> buildInterpreter(const std::string& name) const override;

    // The plaintext, one 16-bit unit per byte (sign-extended); KsFileError naming `kind` for a missing file.
    static std::u16string readEncryptedText(const std::string& kind, const std::filesystem::path& path);
};

}  // namespace kestrane::ai

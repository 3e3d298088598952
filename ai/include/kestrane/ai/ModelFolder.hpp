#pragma once

#include "kestrane/neural/LayerWeights.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrane::ai {

// Where a voice's model folder is: a relative folder is taken from the running program's folder (the
// executable's directory), whatever the working directory the program was started in.
std::filesystem::path modelFolderPath(const std::filesystem::path& folder);

// A voice's folder of encrypted model files (model key and IV). File names come from the voice's
// description, so each must name a file inside the folder (IncorrectFormatException otherwise).
class ModelFolder {
public:
    // Made absolute once, here, by modelFolderPath.
    explicit ModelFolder(const std::filesystem::path& folder);

    std::filesystem::path file(std::string_view name) const;

    // The plaintext, one code unit per byte, sign-extended: a configuration is read as the bytes it holds.
    // std::runtime_error "Invalid <what> path (<path>): <why>" when the path is no regular file.
    std::u16string readText(const std::filesystem::path& path, const std::string& what, const std::string& why) const;
    // A malformed container's LayerWeightsError; the missing-file error as above.
    layers::LayerWeightsContainer readWeights(const std::filesystem::path& path, const std::string& what,
                                              const std::string& why) const;

private:
    std::filesystem::path folder_;
};

}  // namespace kestrane::ai

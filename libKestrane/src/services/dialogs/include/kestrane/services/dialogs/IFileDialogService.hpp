#pragma once

#include <filesystem>
#include <string_view>

namespace kestrane {

// Asks the user for one existing file to import. `filter` is a Qt name filter ("Images (*.png *.jpg)").
// The empty path means the user cancelled.
class IFileDialogService {
public:
    virtual ~IFileDialogService() = default;
    virtual std::filesystem::path selectFile(std::string_view title, std::string_view filter) = 0;
};

}  // namespace kestrane

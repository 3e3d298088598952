#pragma once

// What the import services are built with: the bus service, the action handler whose signals bring the
// requests, the open-file dialog and the image converter; none of them owned.
namespace kestrane {

class IAppActionHandler;
class IBusService;
class IFileDialogService;
class IImageFileConverter;

}  // namespace kestrane

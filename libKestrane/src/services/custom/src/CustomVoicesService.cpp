/*
 * Turns a request signal into one dialog, one conversion and one reply to the front end. The reply
 * has three forms under the same type: an empty object for a cancelled dialog, the icon's file
 * name on success, or an error with a numeric code. The content agent is not told here.
 */
#include "kestrane/services/custom/CustomVoicesService.hpp"

#include "kestrane/services/actions/IAppActionHandler.hpp"
#include "kestrane/services/busclient/IBusService.hpp"
#include "kestrane/services/custom/ServiceMessages.hpp"
#include "kestrane/services/dialogs/IFileDialogService.hpp"
#include "kestrane/services/errors/BaseException.hpp"
#include "kestrane/services/media/IImageFileConverter.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace kestrane {

CustomVoicesService::CustomVoicesService(IBusService* busService, IAppActionHandler* appActionHandler,
                                         IFileDialogService* fileDialogService,
                                         IImageFileConverter* imageFileConverter, std::filesystem::path iconFolder,
                                         QObject* parent)
    : QObject(parent),
      busService_(busService),
      appActionHandler_(appActionHandler),
      fileDialogService_(fileDialogService),
      imageFileConverter_(imageFileConverter),
      iconFolder_(std::move(iconFolder)) {
    connect(appActionHandler_, &IAppActionHandler::addCustomVoiceImageRequest, this,
            &CustomVoicesService::onAddCustomVoiceImage);
}

void CustomVoicesService::onAddCustomVoiceImage() {
    const auto chosen =
        fileDialogService_->selectFile("Select an image file", "Supported image files (*.jpg *.png *.webp *.gif)");
    if (chosen.empty()) {
        sendToFrontEnd(*busService_, {{"type", "AddCustomVoiceImage"}, {"object", nlohmann::json::object()}});
        return;
    }
    try {
        // Made on each request rather than in the constructor; an existing folder is no error.
        // Inside the try block, a failure here is answered like a failed conversion.
        std::filesystem::create_directories(iconFolder_);
        const auto icon = temporaryName("tmp_voice_icon_") + ".webp";
        const auto output = iconFolder_ / icon;
        logImageConversion(chosen, output);
        imageFileConverter_->convertToIcon(chosen, output);
        // The name goes out with its ".webp" extension and without its folder, whereas the custom
        // sounds service sends an id without extension.
        sendToFrontEnd(*busService_, {{"type", "AddCustomVoiceImage"}, {"object", {{"icon", icon}}}});
    } catch (const except::BaseException& error) {
        reportError(static_cast<std::int32_t>(error.code()),
                    fmt::format("Error while converting image file: {}", error.what()), "AddCustomVoiceImage");
    } catch (const std::exception& error) {
        // Other exceptions, such as a file-system error from creating the folder, carry no such
        // code, so they are reported under the image conversion code.
        reportError(static_cast<std::int32_t>(except::ErrorCode::ImageFileConversion),
                    fmt::format("Error while converting image file: {}", error.what()), "AddCustomVoiceImage");
    }
}

void CustomVoicesService::reportError(std::int32_t errorCode, const std::string& description,
                                      const std::string& messageType) {
    // The text is passed as an argument, not as the format, so braces in a file name are not read
    // as placeholders.
    spdlog::error("{}", description);
    sendToFrontEnd(*busService_, {{"type", messageType}, {"error", {{"code", errorCode}, {"description", description}}}});
}

}  // namespace kestrane

/*
 * Builds the text of the .desktop files that start the program for its URL scheme or at login.
 * Both public builders hand their arguments and extra keys to one shared template. There the
 * program path passes through two layers in a fixed order, quoting for the Exec line and then
 * escaping for string values. Nothing here touches the disk.
 */
#include "kestrane/desktop/registry/DesktopEntryText.hpp"

#include <fmt/format.h>

namespace kestrane::desktop {

namespace {

constexpr std::string_view kIconName = "kestrane";

// An application entry that runs the program with `arguments`; `extraKeys` are whole lines.
std::string applicationEntry(const std::filesystem::path& program, std::string_view arguments,
                             std::string_view extraKeys) {
    // A $ in the path becomes \$ by quoting and \\$ by escaping. A reader undoes the string
    // escapes first, so swapping the two calls would break such paths.
    return fmt::format(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Kestrane\n"
        "Exec={}\n"
        "Icon={}\n"
        "Terminal=false\n"
        "{}",
        escapeStringValue(quoteExecArgument(program.string()) + " " + std::string(arguments)), kIconName, extraKeys);
}

}  // namespace

std::string quoteExecArgument(std::string_view argument) {
    std::string quoted = "\"";
    for (const char character : argument) {
        if (character == '"' || character == '`' || character == '$' || character == '\\')
            quoted += '\\';
        // A lone % starts a field code, such as the %u that stands for the opened URL, so a
        // literal one is doubled.
        if (character == '%')
            quoted += '%';
        quoted += character;
    }
    return quoted + "\"";
}

std::string escapeStringValue(std::string_view value) {
    std::string escaped;
    for (const char character : value) {
        switch (character) {
        case '\\': escaped += "\\\\"; break;
        case '\n': escaped += "\\n"; break;
        case '\t': escaped += "\\t"; break;
        case '\r': escaped += "\\r"; break;
        default: escaped += character;
        }
    }
    return escaped;
}

std::string urlSchemeHandlerEntry(const std::filesystem::path& program) {
    return applicationEntry(program, "%u", "NoDisplay=true\nMimeType=x-scheme-handler/kestrane;\n");
}

std::string autostartEntry(const std::filesystem::path& program) {
    return applicationEntry(program, "--boot", "X-GNOME-Autostart-enabled=true\n");
}

}  // namespace kestrane::desktop

#pragma once

#include <string>
#include <string_view>

// Edits of a mimeapps.list text that touch one association of its [Default Applications] group and leave
// every other line as it was.
namespace kestrane::desktop {

// `mimeType` opened by `desktopId`: the group's line for the type replaced, or added (with the group when
// it is missing).
std::string withDefaultApplication(std::string_view list, std::string_view mimeType, std::string_view desktopId);

// The group's line for `mimeType` taken out when it names `desktopId`; a group left empty goes too.
std::string withoutDefaultApplication(std::string_view list, std::string_view mimeType, std::string_view desktopId);

}  // namespace kestrane::desktop

#pragma once

#include <string>
#include <string_view>

namespace kestrane {

// The id this machine is known by to the account service: the same on every run, and not the machine id
// itself, which other programs and services may see. It is the machine id keyed with an id of this
// application (HMAC-SHA256, cut to 128 bits and marked as a version 4 UUID, as systemd derives its
// application-specific machine ids), in the 8-4-4-4-12 form. Throws std::invalid_argument for an empty id.
std::string deviceIdFor(std::string_view machineId);

}  // namespace kestrane

#pragma once

#include <string_view>

// The maker's web pages the desktop opens in the system browser, in one place. Plain addresses: nothing
// secret travels in them.
namespace kestrane::webpages {

// The maker's home page.
inline constexpr std::string_view kHomePage = "https://www.kestrane.net/";

// The account service's root page; the login action adds its own fragment.
inline constexpr std::string_view kAccountRoot = "https://account.kestrane.net/";
inline constexpr std::string_view kLoginFragment = "#/?action=solvane";

// The support page with its query begun and its first pair written; the support address adds the rest.
inline constexpr std::string_view kSupportBase = "https://www.kestrane.net/support/?v3user=V3user&";

// The report of the licences of the components the program uses.
inline constexpr std::string_view kLicenceReport = "https://www.kestrane.net/licenses/";

}  // namespace kestrane::webpages

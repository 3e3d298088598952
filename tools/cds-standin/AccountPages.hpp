#pragma once

#include <string>

namespace kestrane::tools {

// The account service's web pages as the stand-in serves them: they report to the running desktop program
// over its login channels on loopback, trying the ports a "ports" query names (comma-separated), then the
// program's usual ones. The sign-in page signs in with `code` when its button is pressed; the purchase page
// reports a completed purchase.
std::string signInPage(const std::string& code);
std::string purchasePage();

}  // namespace kestrane::tools

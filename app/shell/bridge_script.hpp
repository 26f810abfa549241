#pragma once

#include <string>
#include <string_view>

namespace bw {

// The script the shell injects into every page at document start (bridge_script.js).
std::string_view bridge_script();

// Its content-security-policy source expression: "'sha256-<Base64 digest>'", 53 characters.
std::string bridge_script_hash();

}  // namespace bw

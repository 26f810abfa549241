#pragma once

#include <string_view>

namespace bw {

// The root certificates of the Mozilla CA program as PEM text, taken from the distribution's
// certificate package when the program was built.
std::string_view mozilla_root_certificates();

}  // namespace bw

#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// Standard Base64 with padding (RFC 4648, section 4).
std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

// Strict decoding: the standard alphabet, padded to a multiple of four characters, nothing
// else (no white space); nullopt otherwise.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace bw

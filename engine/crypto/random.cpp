/*
 * Draws random bytes from OpenSSL and formats 16 of them as a version-4 UUID, with lower_hex doing
 * the hex.
 */
#include "crypto/random.hpp"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <climits>

#include "crypto/sha256.hpp"
#include "error/fatal_error.hpp"

namespace bw {

void random_bytes(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    // RAND_bytes takes an int length, so spans past INT_MAX bytes are filled over several calls.
    const std::size_t chunk = std::min<std::size_t>(out.size(), INT_MAX);
    if (RAND_bytes(out.data(), static_cast<int>(chunk)) != 1) {
      fatal_error("random source failed");
    }
    out = out.subspan(chunk);
  }
}

std::string uuid_v4() {
  std::array<std::uint8_t, 16> bytes{};
  random_bytes(bytes);
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  const std::string hex = lower_hex(bytes);
  // The 32 hex digits split 8-4-4-4-12, so the third group always starts with the version digit 4.
  return hex.substr(0, 8) + '-' + hex.substr(8, 4) + '-' + hex.substr(12, 4) + '-' +
         hex.substr(16, 4) + '-' + hex.substr(20, 12);
}

}  // namespace bw

/*
 * Base64 encoding and decoding through OpenSSL's block functions. Decoding first checks strictly
 * that the length is a multiple of four, that there are at most two trailing '=', and that only
 * the standard alphabet comes before them.
 */
#include "crypto/base64.hpp"

#include <algorithm>

#include <openssl/evp.h>

namespace bw {

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  // Four characters for every started group of three bytes: for 5 bytes, 4*((5+2)/3) gives 8.
  std::string text(4 * ((bytes.size() + 2) / 3), '\0');
  auto written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                 static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(written));
  return text;
}

std::string base64_encode(std::string_view bytes) {
  return base64_encode(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  // Counts the trailing '='. For "QQ==", the last non-'=' is at 1, so padding is 2. For "====",
  // npos+1 wraps to 0, padding is 4, and the text is refused.
  auto padding = text.size() - std::min(text.size(), text.find_last_not_of('=') + 1);
  if (padding > 2) return std::nullopt;
  // An '=' before the trailing padding fails this check.
  bool alphabet_only = std::ranges::all_of(text.substr(0, text.size() - padding), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
  });
  if (!alphabet_only) return std::nullopt;
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3);
  auto decoded = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                 static_cast<int>(text.size()));
  if (decoded < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding as zero bytes.
  bytes.resize(static_cast<std::size_t>(decoded) - padding);
  return bytes;
}

}  // namespace bw

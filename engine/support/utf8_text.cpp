#include "support/utf8_text.hpp"

#include <cstddef>
#include <cstdint>

namespace bw {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at `pos`, or, when it is ill-formed, the
// negated length of its maximal subpart (at least 1).
std::ptrdiff_t sequence_length(std::string_view s, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t lead = byte(pos);
  if (lead < 0x80) return 1;

  std::size_t need = 0;
  std::uint8_t second_lo = 0x80, second_hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) second_lo = 0xA0;
    if (lead == 0xED) second_hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) second_lo = 0x90;
    if (lead == 0xF4) second_hi = 0x8F;
  } else {
    return -1;
  }

  for (std::size_t k = 1; k <= need; ++k) {
    const std::size_t i = pos + k;
    if (i >= s.size()) return -static_cast<std::ptrdiff_t>(k);
    const std::uint8_t lo = k == 1 ? second_lo : 0x80;
    const std::uint8_t hi = k == 1 ? second_hi : 0xBF;
    if (byte(i) < lo || byte(i) > hi) return -static_cast<std::ptrdiff_t>(k);
  }
  return static_cast<std::ptrdiff_t>(need + 1);
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    const std::ptrdiff_t len = sequence_length(bytes, pos);
    if (len < 0) return false;
    pos += static_cast<std::size_t>(len);
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const std::ptrdiff_t len = sequence_length(bytes, pos);
    if (len > 0) {
      text.append(bytes.substr(pos, static_cast<std::size_t>(len)));
      pos += static_cast<std::size_t>(len);
    } else {
      text.append(kReplacement);
      pos += static_cast<std::size_t>(-len);
    }
  }
  return text;
}

}  // namespace bw

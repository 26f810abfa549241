#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace bw {

// An unsigned decimal as the tools print it: at most one leading "+", then ASCII digits only,
// within 64 bits; nothing else, not even white space.
inline std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  // Unsigned from_chars takes neither a sign nor white space, so only digits get through.
  const auto [stop, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace bw

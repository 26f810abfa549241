#pragma once

#include <string_view>

namespace bw::testing {

// True for the text form of a version-4 UUID: 8-4-4-4-12 lower-case hexadecimal digits, the
// version digit 4 and a variant digit of 8, 9, a or b.
inline bool is_uuid_v4_text(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return text[14] == '4' && std::string_view("89ab").find(text[19]) != std::string_view::npos;
}

}  // namespace bw::testing

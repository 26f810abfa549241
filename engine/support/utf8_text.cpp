/*
 * Checks and repairs UTF-8 and splits text into words and lines. sequence_length checks one
 * sequence against the well-formed ranges for its lead and second byte, and is_valid_utf8 and
 * lossy_utf8 walk the bytes with it. for_each_word decodes code points with decode_at, which
 * assumes well-formed input. It reports runs of non-space as byte ranges, which first_word and
 * trim_space turn into views of the caller's text.
 */
#include "support/utf8_text.hpp"

#include <cstddef>
#include <cstdint>
#include <utility>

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
  // The narrowed second-byte ranges reject overlong forms (E0, F0), surrogates (ED) and code
  // points above U+10FFFF (F4); leads C0, C1, F5 and above, and stray continuation bytes, fall to
  // the -1 case.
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
    // Example: E2 82 at the end of the input stops at k = 2 and returns -2, so lossy_utf8 writes
    // one replacement for both bytes; E0 80 fails at k = 1 and returns -1, leaving 80 to be
    // replaced on its own.
    if (i >= s.size()) return -static_cast<std::ptrdiff_t>(k);
    const std::uint8_t lo = k == 1 ? second_lo : 0x80;
    const std::uint8_t hi = k == 1 ? second_hi : 0xBF;
    if (byte(i) < lo || byte(i) > hi) return -static_cast<std::ptrdiff_t>(k);
  }
  return static_cast<std::ptrdiff_t>(need + 1);
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The code point at `pos` of well-formed text, and its length in bytes.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t pos) {
  const auto b = [&](std::size_t i) -> char32_t {
    return static_cast<std::uint8_t>(text[pos + i]);
  };
  const char32_t lead = b(0);
  if (lead < 0x80) return {lead, 1};
  if (lead < 0xE0) return {((lead & 0x1F) << 6) | (b(1) & 0x3F), 2};
  if (lead < 0xF0) return {((lead & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F), 3};
  return {((lead & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F), 4};
}

// Byte ranges of the words of the text, in order, until `visit` returns false.
template <typename Visit>
void for_each_word(std::string_view text, Visit&& visit) {
  std::size_t pos = 0, begin = std::string_view::npos;
  while (pos < text.size()) {
    const auto [c, len] = decode_at(text, pos);
    if (is_unicode_space(c)) {
      if (begin != std::string_view::npos) {
        if (!visit(begin, pos)) return;
        begin = std::string_view::npos;
      }
    } else if (begin == std::string_view::npos) {
      begin = pos;
    }
    pos += len;
  }
  // A word that runs to the end of the text is reported here; visit's answer no longer matters.
  if (begin != std::string_view::npos) visit(begin, text.size());
}

}  // namespace

std::string_view first_word(std::string_view text) {
  std::string_view word;
  for_each_word(text, [&](std::size_t begin, std::size_t end) {
    word = text.substr(begin, end - begin);
    return false;
  });
  return word;
}

std::string_view trim_space(std::string_view text) {
  std::size_t first = std::string_view::npos, last = 0;
  for_each_word(text, [&](std::size_t begin, std::size_t end) {
    if (first == std::string_view::npos) first = begin;
    last = end;
    return true;
  });
  // Example: "  ab c\n" gives first = 2 and last = 6, so "ab c"; text of white space only has no
  // word and gives an empty view.
  return first == std::string_view::npos ? std::string_view{} : text.substr(first, last - first);
}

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

std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    // Without a final newline the rest is the last line; after one, text is left empty and the
    // loop ends, so "a\r\nb\n" yields "a" and "b", and empty text yields no lines.
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
  }
  return lines;
}

}  // namespace bw

#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text: every ill-formed sequence becomes U+FFFD, one replacement per
// maximal subpart (the rule of the Unicode standard, chapter 3).
std::string lossy_utf8(std::string_view bytes);

// For well-formed UTF-8 text: the text without Unicode white space at both ends, and its first
// word separated by Unicode white space (empty when there is none).
std::string_view trim_space(std::string_view text);
std::string_view first_word(std::string_view text);

// The lines of `text` split at "\n", each without a trailing "\r"; a final newline ends the
// last line rather than starting an empty one.
std::vector<std::string_view> text_lines(std::string_view text);

// ASCII letters in lower case; every other byte as it is.
constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
inline std::string ascii_lower(std::string text) {
  for (char& c : text) c = ascii_lower(c);
  return text;
}

// The text of a path as it is shown or written into JSON.
inline std::string path_text(const std::filesystem::path& path) {
  return lossy_utf8(path.native());
}

}  // namespace bw

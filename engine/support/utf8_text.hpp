#pragma once

#include <filesystem>
#include <string>
#include <string_view>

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

// The text of a path as it is shown or written into JSON.
inline std::string path_text(const std::filesystem::path& path) {
  return lossy_utf8(path.native());
}

}  // namespace bw

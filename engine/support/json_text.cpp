#include "support/json_text.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace bw {
namespace {

// True for text that JSON writes between quotes unchanged: printable ASCII without quote or
// backslash.
bool is_plain_text(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte <= 0x7E && c != '"' && c != '\\';
  });
}

}  // namespace

void append_json_text(std::string& out, std::string_view text) {
  if (is_plain_text(text)) {
    out += '"';
    out += text;
    out += '"';
  } else {
    using Json = nlohmann::ordered_json;
    out += Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

}  // namespace bw

#include "impact/history_bytes.hpp"

#include <array>

namespace bw {
namespace {

// Handed to the parser in place of a list passed over.
constexpr std::string_view kEmptyList = ":[]";

bool is_json_space(int byte) { return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r'; }

// Bytes that stand for themselves inside a string: printable ASCII but the quote and the
// backslash.
constexpr std::array<bool, 256> kPlainBytes = [] {
  std::array<bool, 256> plain{};
  for (int byte = 0x20; byte < 0x80; ++byte) plain[static_cast<std::size_t>(byte)] = true;
  plain['"'] = false;
  plain['\\'] = false;
  return plain;
}();

int hex_value(int byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, char32_t code) {
  const auto put = [&out](char32_t byte) { out.push_back(static_cast<char>(byte)); };
  if (code < 0x80) {
    put(code);
  } else if (code < 0x800) {
    put(0xC0 | (code >> 6));
    put(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    put(0xE0 | (code >> 12));
    put(0x80 | ((code >> 6) & 0x3F));
    put(0x80 | (code & 0x3F));
  } else {
    put(0xF0 | (code >> 18));
    put(0x80 | ((code >> 12) & 0x3F));
    put(0x80 | ((code >> 6) & 0x3F));
    put(0x80 | (code & 0x3F));
  }
}

}  // namespace

bool HistoryBytes::at_end() {
  if (pass_requested_) {
    pass_requested_ = false;
    refused_ = !pass_id_list();
    stand_in_ = kEmptyList;
  }
  return stand_in_.empty() && !fill();
}

void HistoryBytes::advance() {
  if (stand_in_.empty()) {
    ++at_;
  } else {
    stand_in_.remove_prefix(1);
  }
}

bool HistoryBytes::fill() {
  while (at_ == end_) {
    const std::string_view piece = next_piece_();
    if (piece.empty()) return false;
    at_ = piece.data();
    end_ = piece.data() + piece.size();
  }
  return true;
}

int HistoryBytes::take() {
  if (!fill()) return -1;
  return static_cast<unsigned char>(*at_++);
}

int HistoryBytes::take_past_space() {
  for (;;) {
    if (!fill()) return -1;
    while (at_ != end_ && is_json_space(static_cast<unsigned char>(*at_))) ++at_;
    if (at_ != end_) return static_cast<unsigned char>(*at_++);
  }
}

int HistoryBytes::take_hex4() {
  int unit = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hex_value(take());
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool HistoryBytes::pass_id_list() {
  ids_.clear();
  if (take_past_space() != ':' || take_past_space() != '[') return false;
  int byte = take_past_space();
  if (byte == ']') return true;
  for (;;) {
    std::string* id = keep_ids_ ? &ids_.emplace_back() : nullptr;
    if (byte != '"' || !pass_string(id)) return false;
    byte = take_past_space();
    if (byte == ']') return true;
    if (byte != ',') return false;
    byte = take_past_space();
  }
}

bool HistoryBytes::pass_string(std::string* out) {
  for (;;) {
    if (!fill()) return false;
    // Plain printable ASCII, the whole of an id, is taken a piece at a time.
    const char* run = at_;
    while (at_ != end_ && kPlainBytes[static_cast<unsigned char>(*at_)]) ++at_;
    if (out != nullptr) out->append(run, at_);
    if (at_ == end_) continue;
    const int byte = take();
    if (byte == '"') return true;
    if (byte < 0x20) return false;
    if (byte == '\\') {
      if (!pass_escape(out)) return false;
    } else if (!pass_utf8_tail(byte, out)) {
      return false;
    }
  }
}

bool HistoryBytes::pass_escape(std::string* out) {
  char plain = 0;
  switch (take()) {
    case '"':
      plain = '"';
      break;
    case '\\':
      plain = '\\';
      break;
    case '/':
      plain = '/';
      break;
    case 'b':
      plain = '\b';
      break;
    case 'f':
      plain = '\f';
      break;
    case 'n':
      plain = '\n';
      break;
    case 'r':
      plain = '\r';
      break;
    case 't':
      plain = '\t';
      break;
    case 'u':
      break;
    default:
      return false;
  }
  if (plain != 0) {
    if (out != nullptr) out->push_back(plain);
    return true;
  }
  const int unit = take_hex4();
  if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
  char32_t code = static_cast<char32_t>(unit);
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    // A high surrogate must be followed by its low one.
    if (take() != '\\' || take() != 'u') return false;
    const int low = take_hex4();
    if (low < 0xDC00 || low > 0xDFFF) return false;
    code = 0x10000 + ((code - 0xD800) << 10) + static_cast<char32_t>(low - 0xDC00);
  }
  if (out != nullptr) append_utf8(*out, code);
  return true;
}

// The continuation bytes after `lead`, as RFC 3629 allows them.
bool HistoryBytes::pass_utf8_tail(int lead, std::string* out) {
  if (out != nullptr) out->push_back(static_cast<char>(lead));
  const auto next_in = [this, out](int low, int high) {
    const int byte = take();
    if (out != nullptr) out->push_back(static_cast<char>(byte));
    return byte >= low && byte <= high;
  };
  if (lead >= 0xC2 && lead <= 0xDF) return next_in(0x80, 0xBF);
  if (lead == 0xE0) return next_in(0xA0, 0xBF) && next_in(0x80, 0xBF);
  if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
    return next_in(0x80, 0xBF) && next_in(0x80, 0xBF);
  }
  if (lead == 0xED) return next_in(0x80, 0x9F) && next_in(0x80, 0xBF);
  if (lead == 0xF0) return next_in(0x90, 0xBF) && next_in(0x80, 0xBF) && next_in(0x80, 0xBF);
  if (lead >= 0xF1 && lead <= 0xF3) {
    return next_in(0x80, 0xBF) && next_in(0x80, 0xBF) && next_in(0x80, 0xBF);
  }
  if (lead == 0xF4) return next_in(0x80, 0x8F) && next_in(0x80, 0xBF) && next_in(0x80, 0xBF);
  return false;
}

}  // namespace bw

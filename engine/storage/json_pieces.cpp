#include "storage/json_pieces.hpp"

#include <locale.h>
#include <stdlib.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_set>

#include "storage/json_file.hpp"

namespace bw {
namespace {

bool is_digit(int byte) { return byte >= '0' && byte <= '9'; }

// Bytes that stand for themselves inside a string: printable ASCII but the quote and the
// backslash.
constexpr std::array<bool, 256> kPlainBytes = [] {
  std::array<bool, 256> plain{};
  for (int byte = 0x20; byte < 0x80; ++byte) plain[static_cast<std::size_t>(byte)] = true;
  plain['"'] = false;
  plain['\\'] = false;
  return plain;
}();

// Eight bytes of text read as one word, each byte's high bit a flag: runs of plain text and
// of white space are passed a word at a time, without a branch per byte.
constexpr std::uint64_t kOnes = 0x0101010101010101;
constexpr std::uint64_t kHighs = kOnes * 0x80;
constexpr std::uint64_t kLows = kOnes * 0x7F;

std::uint64_t load_word(const char* at) {
  std::uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// Flags the bytes of `word` equal to `byte`, exactly: no carry crosses from byte to byte.
constexpr std::uint64_t bytes_equal(std::uint64_t word, unsigned char byte) {
  const std::uint64_t differ = word ^ (kOnes * byte);
  return ~(((differ & kLows) + kLows) | differ) & kHighs;
}

// Flags the bytes that do not stand for themselves inside a string: the quote, the backslash,
// control bytes and every byte of a multi-byte character.
constexpr std::uint64_t special_in_string(std::uint64_t word) {
  const std::uint64_t below_space = ~((word & kLows) + kOnes * (0x80 - 0x20)) & kHighs;
  return bytes_equal(word, '"') | bytes_equal(word, '\\') | below_space | (word & kHighs);
}

constexpr std::uint64_t not_space(std::uint64_t word) {
  return ~(bytes_equal(word, ' ') | bytes_equal(word, '\n') | bytes_equal(word, '\t') |
           bytes_equal(word, '\r')) &
         kHighs;
}

// How many bytes precede the first flagged one in the text's order.
std::size_t before_first_flag(std::uint64_t flags) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<std::size_t>(std::countr_zero(flags)) / 8;
  } else {
    return static_cast<std::size_t>(std::countl_zero(flags)) / 8;
  }
}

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

// The digits from `at` on; where they stop.
const char* past_digits(const char* at, const char* end) {
  while (at != end && is_digit(static_cast<unsigned char>(*at))) ++at;
  return at;
}

// RFC 8259's number: an optional minus, an integer without leading zeros, then an optional
// fraction and exponent, each with at least one digit.
bool is_json_number(std::string_view text) {
  const char* at = text.data();
  const char* end = at + text.size();
  if (at != end && *at == '-') ++at;
  if (at == end) return false;
  if (*at == '0') {
    ++at;
  } else {
    const char* digits = at;
    at = past_digits(at, end);
    if (at == digits) return false;
  }
  if (at != end && *at == '.') {
    const char* digits = ++at;
    at = past_digits(at, end);
    if (at == digits) return false;
  }
  if (at != end && (*at == 'e' || *at == 'E')) {
    ++at;
    if (at != end && (*at == '+' || *at == '-')) ++at;
    const char* digits = at;
    at = past_digits(at, end);
    if (at == digits) return false;
  }
  return at == end;
}

// The parser reads a number that is no 64-bit integer as a double and refuses one too large
// for it. Read in the C locale whatever the process's own says.
bool is_finite_number(const std::string& text) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  return std::isfinite(strtod_l(text.c_str(), nullptr, c_locale));
}

}  // namespace

bool JsonPieces::refill() {
  while (at_ == end_) {
    const std::string_view piece = next_piece_();
    if (piece.empty()) return false;
    at_ = piece.data();
    end_ = piece.data() + piece.size();
  }
  return true;
}

int JsonPieces::take_after_space() {
  for (;;) {
    if (!fill()) return -1;
    while (end_ - at_ >= 8) {
      if (const std::uint64_t other = not_space(load_word(at_)); other != 0) {
        at_ += before_first_flag(other);
        return static_cast<unsigned char>(*at_++);
      }
      at_ += 8;
    }
    while (at_ != end_ && is_space(*at_)) ++at_;
    if (at_ != end_) return static_cast<unsigned char>(*at_++);
  }
}

int JsonPieces::take_hex4() {
  int unit = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hex_value(take());
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool JsonPieces::pass_string(std::string* out) {
  for (;;) {
    if (!fill()) return false;
    // Plain printable ASCII, most of any text here, is taken a piece at a time.
    const char* run = at_;
    while (end_ - at_ >= 8) {
      if (const std::uint64_t special = special_in_string(load_word(at_)); special != 0) {
        at_ += before_first_flag(special);
        break;
      }
      at_ += 8;
    }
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

bool JsonPieces::pass_escape(std::string* out) {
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
bool JsonPieces::pass_utf8_tail(int lead, std::string* out) {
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

bool JsonPieces::pass_number(int first, std::string& text) {
  text.clear();
  text.push_back(static_cast<char>(first));
  // Every byte a number may hold; what they spell is checked once they are all taken, since
  // none of them may follow a number in a sound text.
  const auto in_number = [](char byte) {
    return is_digit(static_cast<unsigned char>(byte)) || byte == '-' || byte == '+' ||
           byte == '.' || byte == 'e' || byte == 'E';
  };
  while (fill()) {
    const char* run = at_;
    while (at_ != end_ && in_number(*at_)) ++at_;
    text.append(run, at_);
    if (at_ != end_) break;
  }
  return is_json_number(text);
}

bool JsonPieces::pass_literal(std::string_view rest) {
  for (const char expected : rest) {
    if (take() != static_cast<unsigned char>(expected)) return false;
  }
  return true;
}

bool JsonPieces::pass_value(int first, std::size_t depth) {
  switch (first) {
    case '"':
      return pass_string(nullptr);
    case 't':
      return pass_literal("rue");
    case 'f':
      return pass_literal("alse");
    case 'n':
      return pass_literal("ull");
    case '[':
      if (depth == kJsonDepthLimit) return false;
      return pass_elements([&](int element) { return pass_value(element, depth + 1); });
    case '{': {
      if (depth == kJsonDepthLimit) return false;
      std::unordered_set<std::string> keys;
      return pass_members([&](const std::string& key) {
        return keys.insert(key).second && pass_value(take_past_space(), depth + 1);
      });
    }
    default: {
      if (first != '-' && !is_digit(first)) return false;
      std::string text;
      return pass_number(first, text) && is_finite_number(text);
    }
  }
}

}  // namespace bw

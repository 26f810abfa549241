#include "settings/json_reader.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <algorithm>

#include "support/utf8_text.hpp"

namespace bw {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the UTF-8 sequence that a lead byte announces; 0 for a byte that cannot lead one.
std::size_t utf8_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

void append_utf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

JsonReadError JsonReader::error(std::string_view what) const {
  const std::string_view read = text_.substr(0, pos_);
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(read.begin(), read.end(), '\n'));
  const std::size_t last_newline = read.rfind('\n');
  const std::size_t column =
      last_newline == std::string_view::npos ? read.size() : read.size() - last_newline - 1;
  return JsonReadError{fmt::format("{} at line {} column {}", what, line, column), line, column};
}

JsonReadError JsonReader::error_after_next(std::string_view what) {
  if (!at_end()) ++pos_;
  return error(what);
}

void JsonReader::skip_space() {
  while (!at_end()) {
    const char c = peek();
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    ++pos_;
  }
}

JsonResult<JsonKind> JsonReader::begin_value() {
  skip_space();
  if (at_end()) return std::unexpected(error("EOF while parsing a value"));
  switch (peek()) {
    case 'n':
      return JsonKind::null;
    case 't':
    case 'f':
      return JsonKind::boolean;
    case '"':
      return JsonKind::string;
    case '[':
      return JsonKind::array;
    case '{':
      return JsonKind::object;
    default:
      if (peek() == '-' || is_digit(peek())) return JsonKind::number;
      return std::unexpected(error_after_next("expected value"));
  }
}

JsonResult<void> JsonReader::read_literal(std::string_view word) {
  for (const char c : word) {
    if (at_end()) return std::unexpected(error("EOF while parsing a value"));
    if (peek() != c) return std::unexpected(error_after_next("expected value"));
    ++pos_;
  }
  return {};
}

JsonResult<void> JsonReader::read_null() { return read_literal("null"); }

JsonResult<bool> JsonReader::read_bool() {
  const bool value = !at_end() && peek() == 't';
  if (auto read = read_literal(value ? "true" : "false"); !read) {
    return std::unexpected(std::move(read.error()));
  }
  return value;
}

JsonResult<JsonNumber> JsonReader::read_number() {
  const std::size_t start = pos_;
  JsonNumber number;
  bool fits = true;
  std::uint64_t magnitude = 0;

  // Digits of one part of the number; the integer part also builds the magnitude.
  const auto digits = [&](bool integer_part) -> JsonResult<void> {
    if (at_end()) return std::unexpected(error("EOF while parsing a value"));
    if (!is_digit(peek())) return std::unexpected(error_after_next("invalid number"));
    while (!at_end() && is_digit(peek())) {
      if (integer_part) {
        const auto digit = static_cast<std::uint64_t>(peek() - '0');
        if (magnitude > (UINT64_MAX - digit) / 10) fits = false;
        magnitude = magnitude * 10 + digit;
      }
      ++pos_;
    }
    return {};
  };

  if (!at_end() && peek() == '-') {
    number.negative = true;
    ++pos_;
  }
  if (!at_end() && peek() == '0') {
    ++pos_;
    if (!at_end() && is_digit(peek())) return std::unexpected(error_after_next("invalid number"));
  } else if (auto integer = digits(true); !integer) {
    return std::unexpected(std::move(integer.error()));
  }
  number.integral = true;
  if (!at_end() && peek() == '.') {
    ++pos_;
    number.integral = false;
    if (auto fraction = digits(false); !fraction)
      return std::unexpected(std::move(fraction.error()));
  }
  if (!at_end() && (peek() == 'e' || peek() == 'E')) {
    ++pos_;
    number.integral = false;
    if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
    if (auto exponent = digits(false); !exponent) {
      return std::unexpected(std::move(exponent.error()));
    }
  }
  number.text = text_.substr(start, pos_ - start);
  if (number.integral && fits) number.magnitude = magnitude;
  return number;
}

JsonResult<unsigned> JsonReader::read_hex4() {
  unsigned value = 0;
  for (int i = 0; i < 4; ++i) {
    if (at_end()) return std::unexpected(error("EOF while parsing a string"));
    const int digit = hex_value(peek());
    if (digit < 0) return std::unexpected(error_after_next("invalid escape"));
    value = value * 16 + static_cast<unsigned>(digit);
    ++pos_;
  }
  return value;
}

JsonResult<void> JsonReader::append_escape(std::string& out) {
  if (at_end()) return std::unexpected(error("EOF while parsing a string"));
  const char c = peek();
  ++pos_;
  switch (c) {
    case '"':
      out += '"';
      return {};
    case '\\':
      out += '\\';
      return {};
    case '/':
      out += '/';
      return {};
    case 'b':
      out += '\b';
      return {};
    case 'f':
      out += '\f';
      return {};
    case 'n':
      out += '\n';
      return {};
    case 'r':
      out += '\r';
      return {};
    case 't':
      out += '\t';
      return {};
    case 'u':
      break;
    default:
      return std::unexpected(error("invalid escape"));
  }
  auto unit = read_hex4();
  if (!unit) return std::unexpected(std::move(unit.error()));
  unsigned cp = *unit;
  if (cp >= 0xDC00 && cp <= 0xDFFF) return std::unexpected(error("invalid unicode code point"));
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    // A high surrogate is only valid as the first half of an escaped pair.
    if (text_.substr(pos_, 2) != "\\u") return std::unexpected(error("invalid unicode code point"));
    pos_ += 2;
    auto low = read_hex4();
    if (!low) return std::unexpected(std::move(low.error()));
    if (*low < 0xDC00 || *low > 0xDFFF) {
      return std::unexpected(error("invalid unicode code point"));
    }
    cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
  }
  append_utf8(out, cp);
  return {};
}

JsonResult<std::string> JsonReader::read_string() {
  if (at_end() || peek() != '"') return std::unexpected(error_after_next("expected string"));
  ++pos_;
  std::string out;
  while (true) {
    if (at_end()) return std::unexpected(error("EOF while parsing a string"));
    const char c = peek();
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"') {
      ++pos_;
      return out;
    }
    if (c == '\\') {
      ++pos_;
      if (auto escape = append_escape(out); !escape) {
        return std::unexpected(std::move(escape.error()));
      }
    } else if (byte < 0x20) {
      return std::unexpected(
          error_after_next("control character (\\u0000-\\u001F) found while parsing a string"));
    } else if (byte < 0x80) {
      out += c;
      ++pos_;
    } else {
      const std::size_t length = utf8_length(byte);
      const std::string_view sequence = text_.substr(pos_, length);
      if (length == 0 || sequence.size() < length || !is_valid_utf8(sequence)) {
        return std::unexpected(error_after_next("invalid UTF-8 in string"));
      }
      out += sequence;
      pos_ += length;
    }
  }
}

JsonResult<void> JsonReader::enter(bool object) {
  ++pos_;  // the opening bracket, which begin_value() has seen
  if (depth_ == kMaxDepth) return std::unexpected(error("recursion limit exceeded"));
  levels_[depth_++] = Level{object, true};
  return {};
}

JsonResult<void> JsonReader::enter_object() { return enter(true); }
JsonResult<void> JsonReader::enter_array() { return enter(false); }

JsonResult<bool> JsonReader::next_in(bool object) {
  Level& level = levels_[depth_ - 1];
  const char close = object ? '}' : ']';
  const std::string_view eof = object ? "EOF while parsing an object" : "EOF while parsing a list";
  skip_space();
  if (at_end()) return std::unexpected(error(eof));
  if (peek() == close) {
    ++pos_;
    --depth_;
    return false;
  }
  if (level.first) {
    level.first = false;
    return true;
  }
  if (peek() != ',') {
    return std::unexpected(
        error_after_next(object ? "expected `,` or `}`" : "expected `,` or `]`"));
  }
  ++pos_;
  skip_space();
  if (!at_end() && peek() == close) return std::unexpected(error_after_next("trailing comma"));
  if (object && at_end()) return std::unexpected(error(eof));
  return true;
}

JsonResult<std::optional<std::string>> JsonReader::next_key() {
  auto more = next_in(true);
  if (!more) return std::unexpected(std::move(more.error()));
  if (!*more) return std::nullopt;
  if (peek() != '"') return std::unexpected(error_after_next("key must be a string"));
  auto key = read_string();
  if (!key) return std::unexpected(std::move(key.error()));
  return std::move(*key);
}

JsonResult<void> JsonReader::expect_colon() {
  skip_space();
  if (at_end()) return std::unexpected(error("EOF while parsing an object"));
  if (peek() != ':') return std::unexpected(error_after_next("expected `:`"));
  ++pos_;
  return {};
}

JsonResult<bool> JsonReader::next_element() { return next_in(false); }

JsonResult<void> JsonReader::skip_value() {
  auto kind = begin_value();
  if (!kind) return std::unexpected(std::move(kind.error()));
  switch (*kind) {
    case JsonKind::null:
      return read_null();
    case JsonKind::boolean: {
      auto value = read_bool();
      if (!value) return std::unexpected(std::move(value.error()));
      return {};
    }
    case JsonKind::number: {
      auto value = read_number();
      if (!value) return std::unexpected(std::move(value.error()));
      return {};
    }
    case JsonKind::string: {
      auto value = read_string();
      if (!value) return std::unexpected(std::move(value.error()));
      return {};
    }
    case JsonKind::array: {
      if (auto entered = enter_array(); !entered) return entered;
      while (true) {
        auto more = next_element();
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) return {};
        if (auto element = skip_value(); !element) return element;
      }
    }
    case JsonKind::object: {
      if (auto entered = enter_object(); !entered) return entered;
      while (true) {
        auto key = next_key();
        if (!key) return std::unexpected(std::move(key.error()));
        if (!*key) return {};
        if (auto colon = expect_colon(); !colon) return colon;
        if (auto member = skip_value(); !member) return member;
      }
    }
  }
  return {};
}

JsonResult<void> JsonReader::expect_end() {
  skip_space();
  if (!at_end()) return std::unexpected(error_after_next("trailing characters"));
  return {};
}

JsonReadError JsonReader::wrong_type(JsonKind kind, std::string_view expected) {
  std::string found;
  switch (kind) {
    case JsonKind::null:
      if (auto value = read_null(); !value) return std::move(value.error());
      found = "null";
      break;
    case JsonKind::boolean: {
      auto value = read_bool();
      if (!value) return std::move(value.error());
      found = *value ? "boolean `true`" : "boolean `false`";
      break;
    }
    case JsonKind::number: {
      auto value = read_number();
      if (!value) return std::move(value.error());
      found = fmt::format("{} `{}`", value->integral ? "integer" : "floating point", value->text);
      break;
    }
    case JsonKind::string: {
      auto value = read_string();
      if (!value) return std::move(value.error());
      // Quoted and escaped as JSON writes it.
      found = "string " +
              nlohmann::json(*value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      break;
    }
    case JsonKind::array:
      ++pos_;
      found = "sequence";
      break;
    case JsonKind::object:
      ++pos_;
      found = "map";
      break;
  }
  return error(fmt::format("invalid type: {}, expected {}", found, expected));
}

JsonResult<bool> read_bool_value(JsonReader& reader) {
  auto kind = reader.begin_value();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind != JsonKind::boolean) return std::unexpected(reader.wrong_type(*kind, "a boolean"));
  return reader.read_bool();
}

JsonResult<std::optional<std::uint64_t>> read_unsigned_value(JsonReader& reader, bool nullable) {
  const std::string_view expected =
      nullable ? "an unsigned 64-bit integer or null" : "an unsigned 64-bit integer";
  auto kind = reader.begin_value();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (nullable && *kind == JsonKind::null) {
    if (auto null = reader.read_null(); !null) return std::unexpected(std::move(null.error()));
    return std::nullopt;
  }
  if (*kind != JsonKind::number) return std::unexpected(reader.wrong_type(*kind, expected));
  auto number = reader.read_number();
  if (!number) return std::unexpected(std::move(number.error()));
  if (!number->integral) {
    return std::unexpected(reader.error(
        fmt::format("invalid type: floating point `{}`, expected {}", number->text, expected)));
  }
  if (!number->magnitude || (number->negative && *number->magnitude != 0)) {
    return std::unexpected(reader.error(
        fmt::format("invalid value: integer `{}`, expected {}", number->text, expected)));
  }
  return number->magnitude;
}

JsonResult<std::uint64_t> read_count_value(JsonReader& reader) {
  auto value = read_unsigned_value(reader, false);
  if (!value) return std::unexpected(std::move(value.error()));
  return **value;
}

JsonResult<std::string> read_text_value(JsonReader& reader) {
  auto kind = reader.begin_value();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind != JsonKind::string) return std::unexpected(reader.wrong_type(*kind, "a string"));
  return reader.read_string();
}

JsonResult<std::vector<std::string>> read_text_list_value(JsonReader& reader) {
  auto kind = reader.begin_value();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind != JsonKind::array) return std::unexpected(reader.wrong_type(*kind, "a sequence"));
  if (auto entered = reader.enter_array(); !entered) {
    return std::unexpected(std::move(entered.error()));
  }
  std::vector<std::string> list;
  while (true) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return list;
    auto text = read_text_value(reader);
    if (!text) return std::unexpected(std::move(text.error()));
    list.push_back(std::move(*text));
  }
}

}  // namespace bw

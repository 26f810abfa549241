#include "settings/json_reader.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>

namespace bw {
namespace {

using Json = nlohmann::json;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// How far the parser has read; `reached_end` once it has asked for a byte past the last.
struct ReadCount {
  std::size_t bytes = 0;
  bool reached_end = false;
};

// Feeds the text to the parser byte by byte and counts what it takes, so that every event and
// fault can be placed in the text. The parser compares with the end only before it reads.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  CountingIterator(const char* at, ReadCount* count) : at_(at), count_(count) {}
  char operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    ++count_->bytes;
    return *this;
  }
  bool operator==(const CountingIterator& other) const {
    const bool at_end = at_ == other.at_;
    if (at_end) count_->reached_end = true;
    return at_end;
  }

 private:
  const char* at_;
  ReadCount* count_;
};

// Length of the UTF-8 sequence that a lead byte announces; 0 for a byte that cannot lead one.
std::size_t utf8_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

JsonValue value_of(JsonKind kind) {
  JsonValue value;
  value.kind = kind;
  return value;
}

JsonReadError error_in(std::string_view text, std::size_t offset, std::string_view what) {
  const std::string_view read = text.substr(0, offset);
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(read.begin(), read.end(), '\n'));
  const std::size_t last_newline = read.rfind('\n');
  const std::size_t column =
      last_newline == std::string_view::npos ? read.size() : read.size() - last_newline - 1;
  return JsonReadError{fmt::format("{} at line {} column {}", what, line, column), line, column};
}

// Builds the document from the parser's events. The parser reports faults in its own words
// and after whole tokens; each is described again from the text, at the byte where a reader
// going left to right first knows the text is wrong.
//
// Only the elements of the outer `keep_levels` containers are kept; deeper ones are read as
// strictly and dropped, each level's last value held in one slot, so that a reader that needs
// the top of a large document does not hold the rest. With `take`, each element of the outer
// container goes to it as soon as it is complete instead of being kept.
class DocumentBuilder {
 public:
  DocumentBuilder(std::string_view text, std::size_t start, const ReadCount& count,
                  std::size_t keep_levels, const JsonElementTaker* take)
      : text_(text),
        count_(count),
        keep_levels_(take ? 0 : keep_levels),
        take_(take),
        last_end_(start) {
    if (keep_levels_ < kJsonDepthLimit) dropped_.resize(kJsonDepthLimit + 1);
  }

  bool null() { return add(JsonValue{}, count_.bytes); }
  bool boolean(bool value) {
    JsonValue v = value_of(JsonKind::boolean);
    v.boolean = value;
    return add(std::move(v), count_.bytes);
  }
  bool number_unsigned(std::uint64_t value) {
    if (!wanted()) return add(value_of(JsonKind::number), number_end());
    return add(number(fmt::format("{}", value), false, value), number_end());
  }
  bool number_integer(std::int64_t value) {
    if (!wanted()) return add(value_of(JsonKind::number), number_end());
    // Only a text with a minus sign comes here, "-0" among them.
    const std::uint64_t magnitude = 0 - static_cast<std::uint64_t>(value);
    return add(number(fmt::format("-{}", magnitude), true, magnitude), number_end());
  }
  bool number_float(double, const std::string& text) {
    if (!wanted()) return add(value_of(JsonKind::number), number_end());
    // Integers beyond 64 bits come here too; their text tells them apart.
    return add(number(text, text.starts_with('-'), std::nullopt), number_end());
  }
  bool string(std::string& value) {
    JsonValue v = value_of(JsonKind::string);
    v.text = std::move(value);
    return add(std::move(v), count_.bytes);
  }
  bool binary(Json::binary_t&) { return true; }  // text input has none
  bool start_object(std::size_t) { return open(JsonKind::object); }
  bool start_array(std::size_t) { return open(JsonKind::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& name) {
    if (open_.size() <= keep_levels_)
      open_.back()->keys.push_back(JsonKey{std::move(name), count_.bytes});
    last_end_ = count_.bytes;
    last_ = Last::key;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& fault) {
    error_ = describe(fault);
    return false;
  }

  JsonResult<JsonValue> finish(bool parsed) {
    if (!parsed) return std::unexpected(std::move(*error_));
    // The parser takes a NUL byte for the end of the text.
    const std::size_t rest = skip_space(last_end_);
    if (rest < text_.size()) return std::unexpected(at(rest + 1, "trailing characters"));
    return std::move(root_);
  }

 private:
  enum class Last { none, open, key, value, number };

  JsonReadError at(std::size_t offset, std::string_view what) const {
    return error_in(text_, offset, what);
  }

  std::size_t skip_space(std::size_t offset) const {
    while (offset < text_.size() && std::string_view(" \t\n\r").contains(text_[offset])) ++offset;
    return offset;
  }
  // The value about to be read is kept or handed over; one that is dropped needs no text.
  bool wanted() const {
    return open_.empty() || open_.size() <= keep_levels_ || (take_ && open_.size() == 1);
  }
  bool in_object() const { return !open_.empty() && open_.back()->kind == JsonKind::object; }
  // The separator the last token calls for before the next one, if any.
  char separator() const {
    if (last_ == Last::key) return ':';
    if ((last_ == Last::value || last_ == Last::number) && !open_.empty()) return ',';
    return 0;
  }
  // Where the next token starts: past white space and the separator that is due.
  std::size_t next_token(bool& separated) const {
    std::size_t offset = skip_space(last_end_);
    separated = separator() != 0 && offset < text_.size() && text_[offset] == separator();
    return separated ? skip_space(offset + 1) : offset;
  }
  // A number ends before the byte the parser read to see that it had ended.
  std::size_t number_end() const { return count_.reached_end ? count_.bytes : count_.bytes - 1; }

  static JsonValue number(std::string text, bool negative, std::optional<std::uint64_t> magnitude) {
    JsonValue v = value_of(JsonKind::number);
    v.text = std::move(text);
    v.negative = negative;
    v.magnitude = magnitude;
    return v;
  }

  // Places a complete value, or an opened container, and returns where it now lives.
  JsonValue* place(JsonValue value, std::size_t end) {
    bool separated = false;
    value.start = next_token(separated);
    value.end = end;
    last_end_ = end;
    last_ = value.kind == JsonKind::number ? Last::number : Last::value;
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    if (open_.size() > keep_levels_) {
      JsonValue& slot = dropped_[open_.size()];
      slot = std::move(value);
      return &slot;
    }
    open_.back()->elements.push_back(std::move(value));
    return &open_.back()->elements.back();
  }
  bool add(JsonValue value, std::size_t end) {
    JsonValue* placed = place(std::move(value), end);
    return open_.size() == 1 ? hand_over(*placed) : true;
  }
  // An element of the outer container is complete.
  bool hand_over(JsonValue& element) {
    if (take_ == nullptr) return true;
    error_ = (*take_)(std::move(element));
    return !error_;
  }
  bool open(JsonKind kind) {
    if (open_.size() == kJsonDepthLimit) {
      error_ = at(count_.bytes, "recursion limit exceeded");
      return false;
    }
    // Parents do not grow while a child is open, so the pointers stay valid.
    open_.push_back(place(value_of(kind), count_.bytes));
    last_ = Last::open;
    return true;
  }
  bool close() {
    JsonValue* closed = open_.back();
    closed->end = count_.bytes;
    open_.pop_back();
    last_end_ = count_.bytes;
    last_ = Last::value;
    return open_.size() == 1 ? hand_over(*closed) : true;
  }

  JsonReadError describe(const nlohmann::detail::exception& fault) const {
    bool separated = false;
    const std::size_t p = next_token(separated);
    const std::size_t size = text_.size();
    const bool eof = p >= size;
    constexpr std::string_view eof_object = "EOF while parsing an object";
    constexpr std::string_view eof_list = "EOF while parsing a list";
    constexpr std::string_view eof_value = "EOF while parsing a value";

    if (last_ == Last::number && p == last_end_ && !eof && is_digit(text_[p])) {
      return at(p + 1, "invalid number");  // a leading zero
    }
    if ((last_ == Last::value || last_ == Last::number) && open_.empty()) {
      return at(p + 1, "trailing characters");
    }
    if (last_ == Last::key && !separated)
      return eof ? at(size, eof_object) : at(p + 1, "expected `:`");
    if ((last_ == Last::value || last_ == Last::number) && !separated) {
      if (in_object()) return eof ? at(size, eof_object) : at(p + 1, "expected `,` or `}`");
      return eof ? at(size, eof_list) : at(p + 1, "expected `,` or `]`");
    }
    // A key or a value is due at p.
    const bool key_due = in_object() && last_ != Last::key;
    if (eof) return at(size, key_due ? eof_object : last_ == Last::open ? eof_list : eof_value);
    const char c = text_[p];
    if (separated && separator() == ',' && c == (in_object() ? '}' : ']')) {
      return at(p + 1, "trailing comma");
    }
    if (c == '"') return string_fault(fault.what());
    if (key_due) return at(p + 1, "key must be a string");
    if (c == '-' || is_digit(c)) {
      if (fault.id == 406) return at(number_end(), "number out of range");
      return count_.reached_end ? at(size, eof_value) : at(count_.bytes, "invalid number");
    }
    if (c == 't' || c == 'f' || c == 'n') {
      return count_.reached_end ? at(size, eof_value) : at(count_.bytes, "expected value");
    }
    return at(p + 1, "expected value");
  }

  JsonReadError string_fault(std::string_view says) const {
    if (says.contains("ill-formed UTF-8")) return at(utf8_start() + 1, "invalid UTF-8 in string");
    if (says.contains("surrogate")) return at(count_.bytes, "invalid unicode code point");
    if (count_.reached_end) return at(text_.size(), "EOF while parsing a string");
    if (says.contains("control character")) {
      return at(count_.bytes, "control character (\\u0000-\\u001F) found while parsing a string");
    }
    return at(count_.bytes, "invalid escape");
  }

  // The start of the UTF-8 sequence the parser refused: the lead byte before the failing
  // byte when its sequence reaches that far, else the failing byte itself.
  std::size_t utf8_start() const {
    const std::size_t failing = count_.reached_end ? count_.bytes : count_.bytes - 1;
    for (std::size_t back = 1; back <= 3 && back <= failing; ++back) {
      const auto byte = static_cast<unsigned char>(text_[failing - back]);
      if (byte >= 0x80 && byte <= 0xBF) continue;
      return utf8_length(byte) > back ? failing - back : failing;
    }
    return failing;
  }

  std::string_view text_;
  const ReadCount& count_;
  std::size_t keep_levels_;
  const JsonElementTaker* take_;
  JsonValue root_;
  std::vector<JsonValue> dropped_;  // by level, the last value read there and not kept
  std::vector<JsonValue*> open_;    // containers being read, innermost last
  std::size_t last_end_ = 0;        // where the last token with an event ended
  Last last_ = Last::none;
  std::optional<JsonReadError> error_;
};

// Reads the value at text[start, end), placing every event and fault in the whole text.
JsonResult<JsonValue> read_json_range(std::string_view text, std::size_t start, std::size_t end,
                                      std::size_t keep_levels, const JsonElementTaker* take) {
  ReadCount count{start, false};
  const std::string_view read = text.substr(0, end);
  DocumentBuilder builder(read, start, count, keep_levels, take);
  const char* data = read.data();
  const bool parsed = Json::sax_parse(CountingIterator(data + start, &count),
                                      CountingIterator(data + end, &count), &builder);
  return builder.finish(parsed);
}

}  // namespace

JsonResult<JsonDocument> read_json_document(std::string_view text, std::size_t keep_levels) {
  // The parser would skip a byte-order mark; the grammar has none.
  if (text.starts_with('\xEF')) return std::unexpected(error_in(text, 1, "expected value"));
  auto root = read_json_range(text, 0, text.size(), keep_levels, nullptr);
  if (!root) return std::unexpected(std::move(root.error()));
  return JsonDocument{text, std::move(*root)};
}

JsonResult<JsonDocument> read_json_members(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\n\r");
  const bool object = first != std::string_view::npos && text[first] == '{';
  return read_json_document(text, object ? 1 : 0);
}

JsonResult<void> read_json_elements(const JsonDocument& doc, const JsonValue& container,
                                    const JsonElementTaker& take) {
  auto read = read_json_range(doc.text, container.start, container.end, 0, &take);
  if (!read) return std::unexpected(std::move(read.error()));
  return {};
}

JsonReadError json_error_at(const JsonDocument& doc, std::size_t offset, std::string_view what) {
  return error_in(doc.text, offset, what);
}

JsonReadError json_wrong_type(const JsonDocument& doc, const JsonValue& value,
                              std::string_view expected) {
  std::string found;
  std::size_t offset = value.end;
  switch (value.kind) {
    case JsonKind::null:
      found = "null";
      break;
    case JsonKind::boolean:
      found = value.boolean ? "boolean `true`" : "boolean `false`";
      break;
    case JsonKind::number:
      found = fmt::format(
          "{} `{}`",
          value.text.find_first_of(".eE") == std::string::npos ? "integer" : "floating point",
          value.text);
      break;
    case JsonKind::string:
      // Quoted and escaped as JSON writes it.
      found = "string " + Json(value.text).dump(-1, ' ', false, Json::error_handler_t::replace);
      break;
    case JsonKind::array:
      found = "sequence";
      offset = value.start + 1;
      break;
    case JsonKind::object:
      found = "map";
      offset = value.start + 1;
      break;
  }
  return json_error_at(doc, offset, fmt::format("invalid type: {}, expected {}", found, expected));
}

JsonResult<bool> read_bool_value(const JsonDocument& doc, const JsonValue& value) {
  if (value.kind != JsonKind::boolean)
    return std::unexpected(json_wrong_type(doc, value, "a boolean"));
  return value.boolean;
}

JsonResult<std::optional<std::uint64_t>> read_unsigned_value(const JsonDocument& doc,
                                                             const JsonValue& value,
                                                             bool nullable) {
  const std::string_view expected =
      nullable ? "an unsigned 64-bit integer or null" : "an unsigned 64-bit integer";
  if (nullable && value.kind == JsonKind::null) return std::nullopt;
  if (value.kind != JsonKind::number) return std::unexpected(json_wrong_type(doc, value, expected));
  if (value.text.find_first_of(".eE") != std::string::npos) {
    return std::unexpected(json_error_at(
        doc, value.end,
        fmt::format("invalid type: floating point `{}`, expected {}", value.text, expected)));
  }
  if (!value.magnitude || (value.negative && *value.magnitude != 0)) {
    return std::unexpected(json_error_at(
        doc, value.end,
        fmt::format("invalid value: integer `{}`, expected {}", value.text, expected)));
  }
  return value.magnitude;
}

JsonResult<std::uint64_t> read_count_value(const JsonDocument& doc, const JsonValue& value) {
  auto count = read_unsigned_value(doc, value, false);
  if (!count) return std::unexpected(std::move(count.error()));
  return **count;
}

JsonResult<std::string> read_text_value(const JsonDocument& doc, const JsonValue& value) {
  if (value.kind != JsonKind::string)
    return std::unexpected(json_wrong_type(doc, value, "a string"));
  return value.text;
}

JsonResult<std::vector<std::string>> read_text_list_value(const JsonDocument& doc,
                                                          const JsonValue& value) {
  if (value.kind != JsonKind::array)
    return std::unexpected(json_wrong_type(doc, value, "a sequence"));
  std::vector<std::string> list;
  // Read again from the text, so that no tree of the elements is needed beside the list.
  auto read =
      read_json_elements(doc, value, [&](JsonValue&& element) -> std::optional<JsonReadError> {
        if (element.kind != JsonKind::string) return json_wrong_type(doc, element, "a string");
        list.push_back(std::move(element.text));
        return std::nullopt;
      });
  if (!read) return std::unexpected(std::move(read.error()));
  return list;
}

}  // namespace bw

#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// A fault in JSON text. `message` is the full description, ending in " at line L column C";
// the position is that of the last byte read when the fault was seen (lines from 1, columns in
// bytes from 1, column 0 when nothing of the line was read yet).
struct JsonReadError {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;
};

template <typename T>
using JsonResult = std::expected<T, JsonReadError>;

enum class JsonKind { null, boolean, number, string, array, object };

// A number token as written, classified so that a typed read can tell 30 from 30.0, 3e1 and -30.
struct JsonNumber {
  std::string_view text;
  bool negative = false;
  bool integral = false;                   // no fraction, no exponent
  std::optional<std::uint64_t> magnitude;  // when integral and it fits in 64 bits
};

// A strict pull reader over UTF-8 JSON text (RFC 8259 grammar, no extensions). The caller drives
// it value by value, so it sees every object member in order, duplicates included, and decides
// each value's type itself. Containers nest at most kMaxDepth deep.
class JsonReader {
 public:
  static constexpr std::size_t kMaxDepth = 128;

  explicit JsonReader(std::string_view text) : text_(text) {}
  // Starts at byte `start` of `text`; error positions still count from the start of `text`.
  JsonReader(std::string_view text, std::size_t start) : text_(text), pos_(start) {}

  // The byte position of the next unread byte.
  std::size_t offset() const { return pos_; }

  // Skips white space and tells the kind of the value that starts there; consumes nothing of
  // the value itself.
  JsonResult<JsonKind> begin_value();

  JsonResult<void> read_null();
  JsonResult<bool> read_bool();
  JsonResult<JsonNumber> read_number();
  JsonResult<std::string> read_string();

  // Objects: enter_object() consumes "{"; next_key() gives each member's key (nullopt once the
  // object is closed) and leaves the reader before the ":", which expect_colon() consumes.
  JsonResult<void> enter_object();
  JsonResult<std::optional<std::string>> next_key();
  JsonResult<void> expect_colon();

  // Arrays: enter_array() consumes "["; next_element() is true when another element follows
  // and false once the array is closed.
  JsonResult<void> enter_array();
  JsonResult<bool> next_element();

  // Reads and drops one value of any kind, checking its syntax.
  JsonResult<void> skip_value();

  // Fails unless only white space is left.
  JsonResult<void> expect_end();

  // The error for a value of the wrong kind: reads the value's first token (a scalar whole, a
  // container's opening bracket) and describes it, e.g.
  // "invalid type: string \"yes\", expected a boolean".
  JsonReadError wrong_type(JsonKind kind, std::string_view expected);

  // An error positioned after everything read so far.
  JsonReadError error(std::string_view what) const;

 private:
  struct Level {
    bool object;
    bool first;
  };

  void skip_space();
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }
  JsonReadError error_after_next(std::string_view what);  // counts the offending byte too
  JsonResult<void> read_literal(std::string_view word);
  JsonResult<void> enter(bool object);
  JsonResult<bool> next_in(bool object);
  JsonResult<void> append_escape(std::string& out);
  JsonResult<unsigned> read_hex4();

  std::string_view text_;
  std::size_t pos_ = 0;
  // Open containers, innermost last; fixed size so depth never allocates.
  Level levels_[kMaxDepth] = {};
  std::size_t depth_ = 0;
};

// Typed reads of one value, with the reader's own description of a mismatch, such as
// "invalid type: floating point `2.5`, expected an unsigned 64-bit integer".
JsonResult<bool> read_bool_value(JsonReader& reader);
// Only plain non-negative integers count: 30.0, 3e1, -1 and "30" are refused. "-0" is the
// integer zero and passes. With `nullable`, null gives nullopt.
JsonResult<std::optional<std::uint64_t>> read_unsigned_value(JsonReader& reader, bool nullable);
JsonResult<std::uint64_t> read_count_value(JsonReader& reader);
JsonResult<std::string> read_text_value(JsonReader& reader);
JsonResult<std::vector<std::string>> read_text_list_value(JsonReader& reader);

}  // namespace bw

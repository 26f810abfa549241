#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/json_file.hpp"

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

struct JsonKey {
  std::string name;
  std::size_t end = 0;  // offset just past its closing quote
};

// One value of a document with where it stands in the text. Objects keep every member in
// order, duplicates included: `keys[i]` names `elements[i]`.
struct JsonValue {
  JsonKind kind = JsonKind::null;
  std::size_t start = 0;  // offset of its first byte
  std::size_t end = 0;    // offset just past its last byte
  bool boolean = false;
  std::string text;  // a string's value; a number as written
  // Numbers: the sign, and the magnitude when the number is an integer that fits in 64 bits.
  bool negative = false;
  std::optional<std::uint64_t> magnitude;
  std::vector<JsonValue> elements;
  std::vector<JsonKey> keys;
};

// A whole JSON text read strictly: RFC 8259 grammar, UTF-8, no byte-order mark, no NUL bytes
// outside strings, nothing but white space after the value, and containers nested at most
// kJsonDepthLimit deep. The document refers to the text, which must outlive it.
struct JsonDocument {
  std::string_view text;
  JsonValue root;
};
// With `keep_levels`, the whole text is read as strictly, but only the elements of the outer
// `keep_levels` containers are kept: 1 keeps an object's members, each container among them
// with its place in the text and without its elements (see read_json_elements).
JsonResult<JsonDocument> read_json_document(std::string_view text,
                                            std::size_t keep_levels = kJsonDepthLimit);

// The whole text read as strictly, keeping only what a reader of named members needs: the
// members of an object (1 level, as above), nothing below any other value.
JsonResult<JsonDocument> read_json_members(std::string_view text);

// Hands each element of `container`, a container of `doc`, to a taker in turn, as it is read
// again from the text; the elements' own elements are not kept. The taker's error stops the
// read and is returned.
using JsonElementTaker = std::function<std::optional<JsonReadError>(JsonValue&& element)>;
JsonResult<void> read_json_elements(const JsonDocument& doc, const JsonValue& container,
                                    const JsonElementTaker& take);

// The error `what` placed at byte `offset` of the document's text.
JsonReadError json_error_at(const JsonDocument& doc, std::size_t offset, std::string_view what);

// The error for a value of the wrong kind, placed after the value (after the opening bracket
// of a container), e.g. "invalid type: string \"yes\", expected a boolean".
JsonReadError json_wrong_type(const JsonDocument& doc, const JsonValue& value,
                              std::string_view expected);

// Typed reads of one value, with the reader's own description of a mismatch, such as
// "invalid type: floating point `2.5`, expected an unsigned 64-bit integer".
JsonResult<bool> read_bool_value(const JsonDocument& doc, const JsonValue& value);
// Only plain non-negative integers count: 30.0, 3e1, -1 and "30" are refused. "-0" is the
// integer zero and passes. With `nullable`, null gives nullopt.
JsonResult<std::optional<std::uint64_t>> read_unsigned_value(const JsonDocument& doc,
                                                             const JsonValue& value, bool nullable);
JsonResult<std::uint64_t> read_count_value(const JsonDocument& doc, const JsonValue& value);
JsonResult<std::string> read_text_value(const JsonDocument& doc, const JsonValue& value);
// The list is read from the text, so its elements need not have been kept.
JsonResult<std::vector<std::string>> read_text_list_value(const JsonDocument& doc,
                                                          const JsonValue& value);

}  // namespace bw

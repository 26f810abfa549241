#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell_bridge.hpp"
#include "settings/json_reader.hpp"

namespace bw {

// Decodes the named arguments of one call. Keys are matched exactly; members no command asks
// for are ignored; optional arguments may be absent or null. Every failure is the complete
// error text: "invalid args `KEY` for command `NAME`: REASON".
class CommandArgs {
 public:
  template <typename T>
  using Decoded = std::expected<T, std::string>;

  CommandArgs(std::string_view command, const InvokePayload& payload);
  // The arguments are views into the payload, which must outlive them.
  CommandArgs(std::string_view command, InvokePayload&& payload) = delete;

  std::string_view command() const { return command_; }

  Decoded<std::string> string(std::string_view key) const;
  Decoded<std::vector<std::string>> string_list(std::string_view key) const;
  Decoded<bool> boolean(std::string_view key) const;
  Decoded<std::uint64_t> u64(std::string_view key) const;

  Decoded<std::optional<std::string>> optional_string(std::string_view key) const;
  Decoded<std::optional<std::uint64_t>> optional_u64(std::string_view key) const;
  Decoded<std::optional<std::uint32_t>> optional_u32(std::string_view key) const;

  // The JSON text of a required member exactly as the page sent it, for a reader that must see
  // the text itself (duplicate keys, 30 against 30.0). A reader's failure on it is reported
  // through `invalid`.
  Decoded<std::string_view> raw_json(std::string_view key) const;

  // The error text for `key` with `reason`.
  std::string invalid(std::string_view key, std::string_view reason) const;

 private:
  enum class Shape { object, not_object, unreadable, bytes };

  // The member's value; an error for a missing required key or an unusable payload. Null for
  // an optional argument that is absent or null.
  Decoded<const JsonValue*> locate(std::string_view key, bool optional) const;
  const JsonValue* find(std::string_view key) const;
  template <typename T, typename Read>
  Decoded<T> read_required(std::string_view key, Read read) const;
  template <typename T, typename Read>
  Decoded<std::optional<T>> read_optional(std::string_view key, Read read) const;

  std::string_view command_;
  Shape shape_ = Shape::not_object;
  std::string unreadable_reason_;
  JsonDocument document_;
};

}  // namespace bw

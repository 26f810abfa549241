/*
 * Wraps one call's payload for its command's decoder. The constructor sorts the payload into one
 * of four shapes once; every getter then goes through locate, which turns an unusable shape or a
 * missing required key into an error, and through find for the member's value. A reader from the
 * JSON reader converts that value, and its error is wrapped by `invalid` into the full message
 * naming key and command.
 */
#include "commands/command_args.hpp"

#include <fmt/format.h>

#include <limits>
#include <utility>

#include "commands/pass_error.hpp"
#include "settings/json_reader.hpp"

namespace bw {

CommandArgs::CommandArgs(std::string_view command, const InvokePayload& payload)
    : command_(command) {
  const auto* json = std::get_if<JsonPayload>(&payload);
  if (!json) {
    // A bytes payload is not an error yet: each getter fails on it later, with a message naming
    // the bytes payload.
    shape_ = Shape::bytes;
    return;
  }
  // Only the members are kept: a command reads its arguments, never what else was sent, and a
  // list is read when it is asked for, straight into its values.
  auto document = read_json_members(json->text);
  if (!document) {
    shape_ = Shape::unreadable;
    // The parse error is kept so every later getter reports the same reason under its own key.
    unreadable_reason_ = std::move(document.error().message);
    return;
  }
  // JSON that is not an object is kept; locate treats it like an object and leaves the lookup of
  // its keys to find.
  shape_ = document->root.kind == JsonKind::object ? Shape::object : Shape::not_object;
  document_ = std::move(*document);
}

std::string CommandArgs::invalid(std::string_view key, std::string_view reason) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason);
}

const JsonValue* CommandArgs::find(std::string_view key) const {
  // A key given twice counts with its last value, as an object reader keeps it.
  const JsonValue& root = document_.root;
  // keys[i] names elements[i]. Counting down makes the last duplicate win: {"a":1,"a":2} gives 2.
  // `i-- > 0` tests before it decrements, so an empty key list ends the loop at once without
  // wrapping below zero.
  for (std::size_t i = root.keys.size(); i-- > 0;) {
    if (root.keys[i].name == key) return &root.elements[i];
  }
  return nullptr;
}

CommandArgs::Decoded<const JsonValue*> CommandArgs::locate(std::string_view key,
                                                           bool optional) const {
  switch (shape_) {
    case Shape::bytes:
      // The reason repeats command and key inside the wrapper's own prefix.
      return std::unexpected(invalid(
          key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes "
                           "payload",
                           command_, key)));
    case Shape::unreadable:
      return std::unexpected(invalid(key, unreadable_reason_));
    case Shape::not_object:
    case Shape::object:
      break;
  }
  const JsonValue* value = find(key);
  if (!value) {
    if (optional) return nullptr;
    return std::unexpected(
        invalid(key, fmt::format("command {} missing required key {}", command_, key)));
  }
  // A null optional counts as absent; a null required value goes on to its reader, which decides.
  if (optional && value->kind == JsonKind::null) return nullptr;
  return value;
}

template <typename T, typename Read>
CommandArgs::Decoded<T> CommandArgs::read_required(std::string_view key, Read read) const {
  auto found = locate(key, false);
  if (!found) return pass_error(found);
  // The reader gets the whole document with the value, so its error can point at a position in the
  // text.
  auto value = read(document_, **found);
  if (!value) return std::unexpected(invalid(key, value.error().message));
  return std::move(*value);
}

template <typename T, typename Read>
CommandArgs::Decoded<std::optional<T>> CommandArgs::read_optional(std::string_view key,
                                                                  Read read) const {
  auto found = locate(key, true);
  if (!found) return pass_error(found);
  // A null pointer from locate means absent or null: an empty optional, not an error.
  if (!*found) return std::optional<T>();
  auto value = read(document_, **found);
  if (!value) return std::unexpected(invalid(key, value.error().message));
  return std::optional<T>(std::move(*value));
}

CommandArgs::Decoded<std::string> CommandArgs::string(std::string_view key) const {
  return read_required<std::string>(key, read_text_value);
}

CommandArgs::Decoded<std::vector<std::string>> CommandArgs::string_list(
    std::string_view key) const {
  return read_required<std::vector<std::string>>(key, read_text_list_value);
}

CommandArgs::Decoded<bool> CommandArgs::boolean(std::string_view key) const {
  return read_required<bool>(key, read_bool_value);
}

CommandArgs::Decoded<std::uint64_t> CommandArgs::u64(std::string_view key) const {
  return read_required<std::uint64_t>(key, read_count_value);
}

CommandArgs::Decoded<std::optional<std::string>> CommandArgs::optional_string(
    std::string_view key) const {
  return read_optional<std::string>(key, read_text_value);
}

CommandArgs::Decoded<std::optional<std::uint64_t>> CommandArgs::optional_u64(
    std::string_view key) const {
  return read_optional<std::uint64_t>(key, read_count_value);
}

CommandArgs::Decoded<std::optional<std::uint32_t>> CommandArgs::optional_u32(
    std::string_view key) const {
  return read_optional<std::uint32_t>(
      key, [](const JsonDocument& doc, const JsonValue& json) -> JsonResult<std::uint32_t> {
        auto value = read_count_value(doc, json);
        if (!value) return pass_error(value);
        // The value is read as 64-bit first, then range-checked: 4294967295 passes, 4294967296
        // fails with its number in the message, placed at the value's end.
        if (*value > std::numeric_limits<std::uint32_t>::max()) {
          return std::unexpected(json_error_at(
              doc, json.end,
              fmt::format("invalid value: integer `{}`, expected an unsigned 32-bit integer",
                          *value)));
        }
        return static_cast<std::uint32_t>(*value);
      });
}

CommandArgs::Decoded<std::string_view> CommandArgs::raw_json(std::string_view key) const {
  auto found = locate(key, false);
  if (!found) return pass_error(found);
  // start and end are offsets into the document's text, so the view is the member's exact source
  // bytes: `30.0` stays `30.0`, and a null member yields `null`.
  return document_.text.substr((*found)->start, (*found)->end - (*found)->start);
}

}  // namespace bw

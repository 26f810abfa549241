#include "commands/command_args.hpp"

#include <fmt/format.h>

#include <limits>
#include <tuple>
#include <utility>

#include "settings/json_reader.hpp"

namespace bw {

namespace {

// The members of the payload's top-level object with where each value lies in the text; a
// payload that is not an object has none.
struct PayloadIndex {
  bool object = false;
  std::vector<std::tuple<std::string, std::size_t, std::size_t>> members;
};

JsonResult<PayloadIndex> index_payload(std::string_view text) {
  JsonReader reader(text);
  PayloadIndex index;
  auto kind = reader.begin_value();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind != JsonKind::object) {
    if (auto skipped = reader.skip_value(); !skipped) return std::unexpected(skipped.error());
  } else {
    index.object = true;
    if (auto entered = reader.enter_object(); !entered) return std::unexpected(entered.error());
    while (true) {
      auto key = reader.next_key();
      if (!key) return std::unexpected(std::move(key.error()));
      if (!*key) break;
      if (auto colon = reader.expect_colon(); !colon) return std::unexpected(colon.error());
      if (auto start = reader.begin_value(); !start) return std::unexpected(start.error());
      const std::size_t offset = reader.offset();
      if (auto skipped = reader.skip_value(); !skipped) return std::unexpected(skipped.error());
      index.members.emplace_back(std::move(**key), offset, reader.offset() - offset);
    }
  }
  if (auto end = reader.expect_end(); !end) return std::unexpected(end.error());
  return index;
}

}  // namespace

CommandArgs::CommandArgs(std::string_view command, const InvokePayload& payload)
    : command_(command) {
  const auto* json = std::get_if<JsonPayload>(&payload);
  if (!json) {
    shape_ = Shape::bytes;
    return;
  }
  text_ = json->text;
  auto index = index_payload(text_);
  if (!index) {
    shape_ = Shape::unreadable;
    unreadable_reason_ = std::move(index.error().message);
    return;
  }
  shape_ = index->object ? Shape::object : Shape::not_object;
  members_.reserve(index->members.size());
  for (auto& [key, offset, length] : index->members) {
    members_.push_back(Member{std::move(key), offset, length});
  }
}

std::string CommandArgs::invalid(std::string_view key, std::string_view reason) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason);
}

const CommandArgs::Member* CommandArgs::find(std::string_view key) const {
  // A key given twice counts with its last value, as an object reader keeps it.
  for (auto member = members_.rbegin(); member != members_.rend(); ++member) {
    if (member->key == key) return &*member;
  }
  return nullptr;
}

CommandArgs::Decoded<std::optional<std::size_t>> CommandArgs::locate(std::string_view key,
                                                                     bool optional) const {
  switch (shape_) {
    case Shape::bytes:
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
  const Member* member = find(key);
  if (!member) {
    if (optional) return std::nullopt;
    return std::unexpected(
        invalid(key, fmt::format("command {} missing required key {}", command_, key)));
  }
  if (optional && text_.compare(member->offset, member->length, "null") == 0) return std::nullopt;
  return member->offset;
}

template <typename T, typename Read>
CommandArgs::Decoded<T> CommandArgs::read_required(std::string_view key, Read read) const {
  auto offset = locate(key, false);
  if (!offset) return std::unexpected(std::move(offset.error()));
  JsonReader reader(text_, **offset);
  auto value = read(reader);
  if (!value) return std::unexpected(invalid(key, value.error().message));
  return std::move(*value);
}

template <typename T, typename Read>
CommandArgs::Decoded<std::optional<T>> CommandArgs::read_optional(std::string_view key,
                                                                  Read read) const {
  auto offset = locate(key, true);
  if (!offset) return std::unexpected(std::move(offset.error()));
  if (!*offset) return std::optional<T>();
  JsonReader reader(text_, **offset);
  auto value = read(reader);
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
  return read_optional<std::uint32_t>(key, [](JsonReader& reader) -> JsonResult<std::uint32_t> {
    auto value = read_count_value(reader);
    if (!value) return std::unexpected(std::move(value.error()));
    if (*value > std::numeric_limits<std::uint32_t>::max()) {
      return std::unexpected(reader.error(
          fmt::format("invalid value: integer `{}`, expected an unsigned 32-bit integer", *value)));
    }
    return static_cast<std::uint32_t>(*value);
  });
}

CommandArgs::Decoded<std::string_view> CommandArgs::raw_json(std::string_view key) const {
  auto offset = locate(key, false);
  if (!offset) return std::unexpected(std::move(offset.error()));
  return text_.substr(**offset, find(key)->length);
}

}  // namespace bw

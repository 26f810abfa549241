#include "settings/settings_reader.hpp"

#include <bitset>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "storage/whole_file.hpp"
#include "support/utf8_text.hpp"

namespace bw {
namespace {

constexpr std::string_view kRecordName = "struct Settings";
template <typename T>
JsonResult<void> store(JsonResult<T> value, T& field) {
  if (!value) return std::unexpected(std::move(value.error()));
  field = std::move(*value);
  return {};
}

// Reads the value of field `field` (1 to 18) into the record.
JsonResult<void> read_field(JsonReader& reader, Settings& s, std::size_t field) {
  switch (field) {
    case 1:
      return store(read_bool_value(reader), s.expert_mode);
    case 2:
      return store(read_count_value(reader), s.downloads_age_days);
    case 3:
      return store(read_count_value(reader), s.keep_android_avds);
    case 4:
      return store(read_count_value(reader), s.large_file_min_bytes);
    case 5:
      return store(read_count_value(reader), s.large_file_age_days);
    case 6:
      return store(read_bool_value(reader), s.skip_delete_phrase);
    case 7:
      return store(read_bool_value(reader), s.scan_safe);
    case 8:
      return store(read_bool_value(reader), s.scan_rebuildable);
    case 9:
      return store(read_bool_value(reader), s.scan_optional);
    case 10:
      return store(read_text_list_value(reader), s.excluded_paths);
    case 11:
      return store(read_bool_value(reader), s.confirm_large_items);
    case 12:
      return store(read_count_value(reader), s.confirm_large_bytes);
    case 13:
      return store(read_bool_value(reader), s.reminder_enabled);
    case 14:
      return store(read_count_value(reader), s.reminder_interval_value);
    case 15:
      return store(read_text_value(reader), s.reminder_interval_unit);
    case 16:
      return store(read_unsigned_value(reader, true), s.reminder_next_at_ms);
    case 17:
      return store(read_text_value(reader), s.appearance);
    case 18:
      return store(read_bool_value(reader), s.permission_setup_complete);
    default:
      return std::unexpected(reader.error("no such settings field"));
  }
}

JsonResult<void> read_object(JsonReader& reader, Settings& s) {
  if (auto entered = reader.enter_object(); !entered) return entered;
  std::bitset<kSettingsFieldCount + 1> seen;
  while (true) {
    auto key = reader.next_key();
    if (!key) return std::unexpected(std::move(key.error()));
    if (!*key) return {};
    const std::optional<std::size_t> field = settings_field_index(**key);
    if (field && seen[*field]) {
      return std::unexpected(
          reader.error(fmt::format("duplicate field `{}`", kSettingsKeys[*field - 1])));
    }
    if (auto colon = reader.expect_colon(); !colon) return colon;
    if (!field) {
      if (auto skipped = reader.skip_value(); !skipped) return skipped;
      continue;
    }
    seen[*field] = true;
    if (auto value = read_field(reader, s, *field); !value) return value;
  }
}

JsonResult<void> read_array(JsonReader& reader, Settings& s) {
  if (auto entered = reader.enter_array(); !entered) return entered;
  for (std::size_t count = 0;; ++count) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return {};
    if (count < kSettingsFieldCount) {
      if (auto value = read_field(reader, s, count + 1); !value) return value;
      continue;
    }
    // Too long: read the rest so that the message can give the real length.
    std::size_t length = count;
    while (*more) {
      if (auto skipped = reader.skip_value(); !skipped) return skipped;
      ++length;
      more = reader.next_element();
      if (!more) return std::unexpected(std::move(more.error()));
    }
    return std::unexpected(
        reader.error(fmt::format("invalid length {}, expected {} with at most {} elements", length,
                                 kRecordName, kSettingsFieldCount)));
  }
}

}  // namespace

std::expected<Settings, JsonReadError> read_settings(std::string_view text) {
  JsonReader reader(text);
  auto kind = reader.begin_value();
  if (!kind) return std::unexpected(std::move(kind.error()));
  Settings settings = default_settings();
  JsonResult<void> body;
  if (*kind == JsonKind::object) {
    body = read_object(reader, settings);
  } else if (*kind == JsonKind::array) {
    body = read_array(reader, settings);
  } else {
    return std::unexpected(reader.wrong_type(*kind, kRecordName));
  }
  if (!body) return std::unexpected(std::move(body.error()));
  if (auto end = reader.expect_end(); !end) return std::unexpected(std::move(end.error()));
  return settings;
}

Settings load_settings_file(const std::filesystem::path& path) {
  const auto text = read_whole_file(path);
  if (!text || !is_valid_utf8(*text)) return default_settings();
  auto settings = read_settings(*text);
  return settings ? std::move(*settings) : default_settings();
}

Settings load_settings() { return load_settings_file(settings_path()); }

}  // namespace bw

#include "settings/settings_reader.hpp"

#include <bitset>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "storage/unreadable_file.hpp"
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

// Reads `value` into field `field` (1 to 18) of the record.
JsonResult<void> read_field(const JsonDocument& doc, const JsonValue& value, Settings& s,
                            std::size_t field) {
  switch (field) {
    case 1:
      return store(read_bool_value(doc, value), s.expert_mode);
    case 2:
      return store(read_count_value(doc, value), s.downloads_age_days);
    case 3:
      return store(read_count_value(doc, value), s.keep_android_avds);
    case 4:
      return store(read_count_value(doc, value), s.large_file_min_bytes);
    case 5:
      return store(read_count_value(doc, value), s.large_file_age_days);
    case 6:
      return store(read_bool_value(doc, value), s.skip_delete_phrase);
    case 7:
      return store(read_bool_value(doc, value), s.scan_safe);
    case 8:
      return store(read_bool_value(doc, value), s.scan_rebuildable);
    case 9:
      return store(read_bool_value(doc, value), s.scan_optional);
    case 10:
      return store(read_text_list_value(doc, value), s.excluded_paths);
    case 11:
      return store(read_bool_value(doc, value), s.confirm_large_items);
    case 12:
      return store(read_count_value(doc, value), s.confirm_large_bytes);
    case 13:
      return store(read_bool_value(doc, value), s.reminder_enabled);
    case 14:
      return store(read_count_value(doc, value), s.reminder_interval_value);
    case 15:
      return store(read_text_value(doc, value), s.reminder_interval_unit);
    case 16:
      return store(read_unsigned_value(doc, value, true), s.reminder_next_at_ms);
    case 17:
      return store(read_text_value(doc, value), s.appearance);
    case 18:
      return store(read_bool_value(doc, value), s.permission_setup_complete);
    default:
      return std::unexpected(json_error_at(doc, value.start, "no such settings field"));
  }
}

JsonResult<void> read_object(const JsonDocument& doc, Settings& s) {
  const JsonValue& object = doc.root;
  std::bitset<kSettingsFieldCount + 1> seen;
  for (std::size_t i = 0; i < object.keys.size(); ++i) {
    const std::optional<std::size_t> field = settings_field_index(object.keys[i].name);
    if (!field) continue;
    if (seen[*field]) {
      return std::unexpected(json_error_at(
          doc, object.keys[i].end, fmt::format("duplicate field `{}`", kSettingsKeys[*field - 1])));
    }
    seen[*field] = true;
    if (auto value = read_field(doc, object.elements[i], s, *field); !value) return value;
  }
  return {};
}

JsonResult<void> read_array(const JsonDocument& doc, Settings& s) {
  const JsonValue& array = doc.root;
  for (std::size_t i = 0; i < array.elements.size() && i < kSettingsFieldCount; ++i) {
    if (auto value = read_field(doc, array.elements[i], s, i + 1); !value) return value;
  }
  if (array.elements.size() > kSettingsFieldCount) {
    return std::unexpected(
        json_error_at(doc, array.end,
                      fmt::format("invalid length {}, expected {} with at most {} elements",
                                  array.elements.size(), kRecordName, kSettingsFieldCount)));
  }
  return {};
}

}  // namespace

std::expected<Settings, JsonReadError> read_settings(std::string_view text) {
  // The record's members only; its list of folders is read from the text into the record.
  auto doc = read_json_document(text, /*keep_levels=*/1);
  if (!doc) return std::unexpected(std::move(doc.error()));
  Settings settings = default_settings();
  JsonResult<void> body;
  if (doc->root.kind == JsonKind::object) {
    body = read_object(*doc, settings);
  } else if (doc->root.kind == JsonKind::array) {
    body = read_array(*doc, settings);
  } else {
    return std::unexpected(json_wrong_type(*doc, doc->root, kRecordName));
  }
  if (!body) return std::unexpected(std::move(body.error()));
  return settings;
}

StoredSettings read_settings_file(const std::filesystem::path& path) {
  const auto text = read_data_file(path);
  if (!text) return {std::nullopt, !is_missing_file(text.error())};
  if (!is_valid_utf8(*text)) return {std::nullopt, true};
  auto settings = read_settings(*text);
  if (!settings) return {std::nullopt, true};
  return {std::move(*settings), false};
}

Settings load_settings_file(const std::filesystem::path& path) {
  StoredSettings stored = read_settings_file(path);
  return stored.settings ? std::move(*stored.settings) : default_settings();
}

Settings load_settings() { return load_settings_file(settings_path()); }

}  // namespace bw

#include "settings/settings_json.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <utility>

namespace bw {

nlohmann::ordered_json settings_json_value(const Settings& s) {
  using Json = nlohmann::ordered_json;
  Json out = Json::object();
  // Inserted in the order of kSettingsKeys, which is the key order of the form.
  const auto set = [&](std::size_t field, Json value) {
    out[std::string(kSettingsKeys[field - 1])] = std::move(value);
  };
  set(1, s.expert_mode);
  set(2, s.downloads_age_days);
  set(3, s.keep_android_avds);
  set(4, s.large_file_min_bytes);
  set(5, s.large_file_age_days);
  set(6, s.skip_delete_phrase);
  set(7, s.scan_safe);
  set(8, s.scan_rebuildable);
  set(9, s.scan_optional);
  set(10, s.excluded_paths);
  set(11, s.confirm_large_items);
  set(12, s.confirm_large_bytes);
  set(13, s.reminder_enabled);
  set(14, s.reminder_interval_value);
  set(15, s.reminder_interval_unit);
  set(16, s.reminder_next_at_ms ? Json(*s.reminder_next_at_ms) : Json(nullptr));
  set(17, s.appearance);
  set(18, s.permission_setup_complete);
  static_assert(kSettingsFieldCount == 18);
  return out;
}

std::string settings_json(const Settings& settings) {
  // Ill-formed UTF-8 is written lossily (U+FFFD), so the text is always valid JSON.
  return settings_json_value(settings).dump(-1, ' ', false,
                                            nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace bw

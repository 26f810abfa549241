/*
 * Tests the two JSON forms a Settings record is written in, and reads them back with
 * read_settings. settings_json gives compact text with the keys in a fixed order.
 * settings_json_value feeds pretty_json, the indented form shared with the application's other
 * files. Escaping is limited to what JSON demands, bytes that are not UTF-8 are replaced so the
 * output stays valid, and both forms read back to an equal record. settings_field_index maps each
 * key, and one alias, to its position counted from 1.
 */
#include "settings/settings_json.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "settings/settings_reader.hpp"
#include "storage/json_file.hpp"

namespace bw {
namespace {

// This key order is the order settings_field_index numbers from 1 and the order array input fills
// fields in.
TEST(SettingsJson, CompactFormOfTheDefaults) {
  EXPECT_EQ(settings_json(default_settings()),
            R"({"expert_mode":true,"downloads_age_days":30,"keep_android_avds":1,)"
            R"("large_file_min_bytes":104857600,"large_file_age_days":90,)"
            R"("skip_delete_phrase":false,"scan_safe":true,"scan_rebuildable":true,)"
            R"("scan_optional":true,"excluded_paths":[],"confirm_large_items":true,)"
            R"("confirm_large_bytes":5000000000,"reminder_enabled":false,)"
            R"("reminder_interval_value":14,"reminder_interval_unit":"days",)"
            R"("reminder_next_at_ms":null,"appearance":"dark","permission_setup_complete":false})");
}

TEST(SettingsJson, EscapesOnlyWhatJsonRequires) {
  Settings s = default_settings();
  s.excluded_paths = {"/a\"b\\c", "/tab\there\n\x01\x1f", "/caf\xC3\xA9 \xE2\x80\x94 /"};
  // The largest uint64 must be written as an exact integer, with no floating-point rounding.
  s.reminder_next_at_ms = UINT64_MAX;
  const std::string json = settings_json(s);
  EXPECT_NE(json.find(R"("excluded_paths":["/a\"b\\c","/tab\there\n\u0001\u001f",)"
                      "\"/caf\xC3\xA9 \xE2\x80\x94 /\"],"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find(R"("reminder_next_at_ms":18446744073709551615,)"), std::string::npos);
}

TEST(SettingsJson, IllFormedTextIsWrittenAsValidJson) {
  Settings s = default_settings();
  // 0xFF is never valid in UTF-8. It comes back as the replacement character, so the written text
  // still parses.
  s.appearance = "da\xFFrk";
  const auto back = read_settings(settings_json(s));
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(back->appearance, "da\xEF\xBF\xBDrk");
}

TEST(SettingsJson, ReadsBackEqualInBothForms) {
  // Most fields differ from their defaults, including an empty path, a quoted path and a reminder
  // time of 0 rather than null, so a dropped or swapped field would show.
  Settings s{
      false, 0, 20,   UINT64_MAX, 3650,     true, false,    true, false, {"/x", "", "/\"q\""},
      false, 1, true, 365,        "months", 0,    "system", true};
  // Both the compact text and the pretty file form must read back to an equal record.
  for (const std::string& text : {settings_json(s), pretty_json(settings_json_value(s))}) {
    const auto back = read_settings(text);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(*back, s);
  }
}

TEST(SettingsJson, TheFileFormIsThatOfTheOtherApplicationFiles) {
  Settings s = default_settings();
  s.excluded_paths = {"/a", "/b"};
  s.reminder_next_at_ms = 1700000000000;
  EXPECT_EQ(pretty_json(settings_json_value(s)), R"({
  "expert_mode": true,
  "downloads_age_days": 30,
  "keep_android_avds": 1,
  "large_file_min_bytes": 104857600,
  "large_file_age_days": 90,
  "skip_delete_phrase": false,
  "scan_safe": true,
  "scan_rebuildable": true,
  "scan_optional": true,
  "excluded_paths": [
    "/a",
    "/b"
  ],
  "confirm_large_items": true,
  "confirm_large_bytes": 5000000000,
  "reminder_enabled": false,
  "reminder_interval_value": 14,
  "reminder_interval_unit": "days",
  "reminder_next_at_ms": 1700000000000,
  "appearance": "dark",
  "permission_setup_complete": false
})");
  // An empty list is written inline as [] and not opened over two lines.
  s.excluded_paths.clear();
  EXPECT_NE(pretty_json(settings_json_value(s)).find("\"excluded_paths\": [],\n"),
            std::string::npos);
}

TEST(SettingsFieldIndex, NumbersEveryKeyAndTheAlias) {
  for (std::size_t i = 0; i < kSettingsKeys.size(); ++i) {
    EXPECT_EQ(settings_field_index(kSettingsKeys[i]), i + 1) << kSettingsKeys[i];
  }
  // The alias and the key it stands for share position 14. Lookups are case-sensitive, and the
  // empty key matches nothing.
  EXPECT_EQ(settings_field_index("reminder_interval_days"), 14u);
  EXPECT_EQ(settings_field_index("reminder_interval_value"), 14u);
  EXPECT_EQ(settings_field_index("Expert_mode"), std::nullopt);
  EXPECT_EQ(settings_field_index(""), std::nullopt);
}

}  // namespace
}  // namespace bw

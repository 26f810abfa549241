#pragma once

#include <string>
#include <string_view>

#include "settings/settings.hpp"

namespace bw {

// Where white space goes when a record is written. Only the separators differ between the
// compact form of the command replies and an indented form of the settings file; the tokens
// and key order are the same.
struct SettingsJsonLayout {
  std::string_view member_prefix;     // before each key
  std::string_view name_separator;    // between a key and its value
  std::string_view object_end;        // before the closing brace
  std::string_view list_item_prefix;  // before each item of a non-empty list
  std::string_view list_end;          // before the closing bracket of a non-empty list
};

// No white space at all between tokens.
inline constexpr SettingsJsonLayout kCompactSettingsJson{"", ":", "", "", ""};

// The record as a JSON object with the 18 keys in field order.
std::string settings_json(const Settings& settings,
                          const SettingsJsonLayout& layout = kCompactSettingsJson);

}  // namespace bw

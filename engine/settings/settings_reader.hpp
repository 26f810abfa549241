#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "settings/json_reader.hpp"
#include "settings/settings.hpp"

namespace bw {

// Reads a record from JSON text: an object of its keys or an array of its values in field
// order, with nothing but white space after it. Unknown keys are skipped, missing ones keep
// their defaults, a key given twice (the alias counts as its field) and a value of the wrong
// type are errors. Values are taken as they stand; nothing is range-checked here.
std::expected<Settings, JsonReadError> read_settings(std::string_view text);

// What `path` holds: the record, or none, and then whether a file is there that could not be
// used (it cannot be read, is not UTF-8 or does not hold a valid record) or nothing at all.
struct StoredSettings {
  std::optional<Settings> settings;
  bool unreadable = false;
};
StoredSettings read_settings_file(const std::filesystem::path& path);

// The settings stored at `path`, or the defaults when the file is missing, cannot be read, is
// not UTF-8 or does not hold a valid record. Quiet by design, and it never writes the file.
Settings load_settings_file(const std::filesystem::path& path);

// load_settings_file() on settings_path().
Settings load_settings();

}  // namespace bw

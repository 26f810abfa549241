#pragma once

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace bw {

// The form of the application's JSON files: two spaces per level, each key and element on its
// own line, ": " after a key, "[]" for an empty list, no newline after the last brace. Text
// that is not valid UTF-8 is written with U+FFFD in place of the bad bytes.
std::string pretty_json(const nlohmann::ordered_json& value);

// Writes `value` in that form as the whole of `path` (see `write_whole_file`).
std::expected<void, std::error_code> write_json_file(const std::filesystem::path& path,
                                                     const nlohmann::ordered_json& value);

// Parses one JSON value, strictly: whitespace may surround it, anything else after it, a
// byte-order mark before it, ill-formed UTF-8, or a key that occurs twice in one object give
// nullopt. Keys keep the order of the text.
std::optional<nlohmann::ordered_json> parse_json_strict(std::string_view text);

}  // namespace bw

#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace bw {

// How deeply the application's JSON readers let containers nest. Deeper text is refused before
// anything of it is built, so that neither the stack nor the time of a read depends on it.
inline constexpr std::size_t kJsonDepthLimit = 128;

// The form of the application's JSON files: two spaces per level, each key and element on its
// own line, ": " after a key, "[]" for an empty list, no newline after the last brace. Text
// that is not valid UTF-8 is written with U+FFFD in place of the bad bytes.
std::string pretty_json(const nlohmann::ordered_json& value);

// Writes `value` in that form as the whole of `path` (see `write_whole_file`).
std::expected<void, std::error_code> write_json_file(const std::filesystem::path& path,
                                                     const nlohmann::ordered_json& value);

// Parses one JSON value, strictly: whitespace may surround it, anything else after it, a
// byte-order mark before it, ill-formed UTF-8, a key that occurs twice in one object, or
// containers nested deeper than kJsonDepthLimit give nullopt. Keys keep the order of the text.
std::optional<nlohmann::ordered_json> parse_json_strict(std::string_view text);

}  // namespace bw
